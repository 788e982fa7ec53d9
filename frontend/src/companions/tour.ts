// The onboarding tour's steps and the mark that it was seen. Key hints name Ctrl where a Mac
// would show ⌘.
export const TOUR_SEEN_KEY = 'app-onboarding-seen-v1';

export type TourArt = 'speech' | 'media' | 'subtitles' | 'repeat' | 'loop' | 'cards' | 'search';

export interface TourHint {
  keys: string[];
  label: string; // message key
}

export interface TourStep {
  title: string; // message key
  body: string; // message key
  art: TourArt;
  hints: TourHint[];
}

export const TOUR_STEPS: readonly TourStep[] = [
  { title: 'ob_step1_title', body: 'ob_step1_body', art: 'speech', hints: [] },
  { title: 'ob_step2_title', body: 'ob_step2_body', art: 'media', hints: [] },
  { title: 'ob_step3_title', body: 'ob_step3_body', art: 'subtitles', hints: [] },
  {
    title: 'ob_step4_title',
    body: 'ob_step4_body',
    art: 'repeat',
    hints: [
      { keys: ['Space'], label: 'ob_hint_play_pause' },
      { keys: ['←', '→'], label: 'ob_hint_seek' },
    ],
  },
  {
    title: 'ob_step_loop_title',
    body: 'ob_step_loop_body',
    art: 'loop',
    hints: [
      { keys: ['R'], label: 'ob_hint_repeat' },
      { keys: ['A'], label: 'ob_hint_auto_pause' },
      { keys: ['Ctrl', 'T'], label: 'ob_hint_self_test' },
    ],
  },
  { title: 'ob_step5_title', body: 'ob_step5_body', art: 'cards', hints: [] },
  {
    title: 'ob_step6_title',
    body: 'ob_step6_body',
    art: 'search',
    hints: [
      { keys: ['Ctrl', 'K'], label: 'ob_hint_find' },
      { keys: ['?'], label: 'ob_hint_shortcuts' },
    ],
  },
];
