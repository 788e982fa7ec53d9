// The front end's one shared store, made of one slice per area (./slices/). The store is made
// by `createAppStore` with its outside world (commands, storage, clock) passed in, so tests run
// it against fakes.
//
// Adding an area: write slices/<area>.ts with its `<Area>Slice` interface (fields and actions)
// and its `create<Area>Slice` creator, add the interface to `AppState` and the creator to
// `SLICES` below. A slice reads and changes the whole state through the context it is given
// (every change is a shallow merge), so it may touch another slice's fields when its action
// must (closing the media empties the cues); views import their area's slice module for its
// types and helpers and read the store with `useApp`.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { apiOf } from '../api';
import { createApplicationSlice, type ApplicationSlice } from './slices/application';
import { createAppearanceSlice, type AppearanceSlice } from './slices/appearance';
import { createAssistantSlice, type AssistantSlice } from './slices/assistant';
import { createAuthSlice, type AuthSlice } from './slices/auth';
import type { SliceContext, StoreDeps } from './slices/context';
import { createInstantShadowSlice, type InstantShadowSlice } from './slices/instantShadow';
import { createLoopSlice, type LoopSlice } from './slices/loops';
import { createMediaSlice, type MediaSlice } from './slices/media';
import { createNoticeSlice, type NoticeSlice } from './slices/notice';
import { createPendingImportSlice, type PendingImportSlice } from './slices/pendingImport';
import { createPracticeSlice, type PracticeSlice } from './slices/practice';
import { createProgressSlice, type ProgressSlice } from './slices/progress';
import { createProviderSlice, type ProviderSlice } from './slices/providers';
import { createSectionSlice, type SectionSlice } from './slices/sections';
import { createSettingsSlice, type SettingsSlice } from './slices/settings';
import { createSpeakerSlice, type SpeakerSlice } from './slices/speakers';
import { createStudySlice, type StudySlice } from './slices/study';
import { createSubtitleSlice, type SubtitleSlice } from './slices/subtitles';
import { createTranslateJobSlice, type TranslateJobSlice } from './slices/translateJob';
import { createUndoSlice, type UndoSlice } from './slices/undo';
import { createUpdateSlice, type UpdateSlice } from './slices/updates';
import { createVocabExtractSlice, type VocabExtractSlice } from './slices/vocabExtract';
import { createWaveformSlice, type WaveformSlice } from './slices/waveform';
import { createWhisperSlice, type WhisperSlice } from './slices/whisper';

export type { Invoke, StoreDeps } from './slices/context';
export { initialNavExpanded, type LibView, type Theme } from './slices/application';
export type { AuthStatus } from './slices/auth';
export { SPEED_LADDER } from './slices/loops';
export type { TestTab } from './slices/practice';
export { extendCelebrationQueue, rewardNoticeText } from './slices/progress';
export { mergeCandidates } from './slices/vocabExtract';
export type { UpdatePhase } from './slices/updates';

export type AppState = ApplicationSlice &
  MediaSlice &
  SubtitleSlice &
  LoopSlice &
  PracticeSlice &
  WaveformSlice &
  WhisperSlice &
  SpeakerSlice &
  UndoSlice &
  NoticeSlice &
  PendingImportSlice &
  AuthSlice &
  ProviderSlice &
  AppearanceSlice &
  SectionSlice &
  ProgressSlice &
  InstantShadowSlice &
  TranslateJobSlice &
  VocabExtractSlice &
  UpdateSlice &
  StudySlice &
  SettingsSlice &
  AssistantSlice;

export type AppStore = StoreApi<AppState>;

export function createAppStore(deps: StoreDeps): AppStore {
  return createStore<AppState>()((set, get) => {
    const ctx: SliceContext = {
      set,
      get,
      api: apiOf(deps.invoke),
      storage: deps.storage,
      now: deps.now ?? Date.now,
      log: deps.log ?? ((...a: unknown[]) => console.warn(...a)),
    };
    // Spelled out so that the compiler checks that every slice of AppState is made.
    return {
      ...createApplicationSlice(ctx),
      ...createMediaSlice(ctx),
      ...createSubtitleSlice(ctx),
      ...createLoopSlice(ctx),
      ...createPracticeSlice(ctx),
      ...createWaveformSlice(ctx),
      ...createWhisperSlice(ctx),
      ...createSpeakerSlice(ctx),
      ...createUndoSlice(ctx),
      ...createNoticeSlice(ctx),
      ...createPendingImportSlice(ctx),
      ...createAuthSlice(ctx),
      ...createProviderSlice(ctx),
      ...createAppearanceSlice(ctx),
      ...createSectionSlice(ctx),
      ...createProgressSlice(ctx),
      ...createInstantShadowSlice(ctx),
      ...createTranslateJobSlice(ctx),
      ...createVocabExtractSlice(ctx),
      ...createUpdateSlice(ctx),
      ...createStudySlice(ctx),
      ...createSettingsSlice(ctx),
      ...createAssistantSlice(ctx),
    };
  });
}
