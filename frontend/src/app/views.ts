// The view table. Each view is its own module, loaded the first time it is shown.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { LibView } from '../store/slices/application';

export interface LibViewEntry {
  id: LibView;
  titleKey: string;
  component: LazyExoticComponent<ComponentType>;
}

export const LIB_VIEWS: LibViewEntry[] = [
  { id: 'player', titleKey: 'nav_player', component: lazy(() => import('../views/library/LibraryView').then((m) => ({ default: m.LibraryView }))) },
  { id: 'chat', titleKey: 'nav_chat', component: lazy(() => import('../views/chat/AIChatView').then((m) => ({ default: m.AIChatView }))) },
  { id: 'card-study', titleKey: 'nav_card', component: lazy(() => import('../views/study/VocabularyStudyView').then((m) => ({ default: m.VocabularyStudyView }))) },
  { id: 'notes', titleKey: 'nav_notes', component: lazy(() => import('../views/notes/NotesView').then((m) => ({ default: m.NotesView }))) },
  { id: 'speaker', titleKey: 'nav_speaker', component: lazy(() => import('../views/speakers/SpeakerView').then((m) => ({ default: m.SpeakerView }))) },
  { id: 'dashboard', titleKey: 'nav_dashboard', component: lazy(() => import('../views/dashboard/DashboardView').then((m) => ({ default: m.DashboardView }))) },
  { id: 'schedules', titleKey: 'nav_schedules', component: lazy(() => import('../views/schedules/SchedulesView').then((m) => ({ default: m.SchedulesView }))) },
];

export const VideoPlayer = lazy(() => import('../views/player/VideoPlayer').then((m) => ({ default: m.VideoPlayer })));
export const SubtitlePanel = lazy(() => import('../views/player/SubtitlePanel').then((m) => ({ default: m.SubtitlePanel })));
export const AgentFeedbackView = lazy(() => import('../views/feedback/AgentFeedbackView').then((m) => ({ default: m.AgentFeedbackView })));
export const AssistantPanel = lazy(() => import('../views/assistant/AssistantPanel').then((m) => ({ default: m.AssistantPanel })));
