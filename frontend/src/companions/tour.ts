// The onboarding tour's steps and the mark that it was seen. Key hints name Ctrl where a Mac
// would show ⌘.
export const TOUR_SEEN_KEY = 'app-onboarding-seen-v1';

export type TourArt = 'speech' | 'media' | 'subtitles' | 'repeat' | 'loop' | 'cards' | 'search' | 'bell' | 'chat' | 'mail';

export interface TourHint {
  keys: string[];
  label: string; // message key
}

export interface TourStep {
  title: string; // message key
  body: string; // message key
  art: TourArt;
  hints: TourHint[];
  numbered?: string[]; // message keys of numbered instructions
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

// The notifications guide, told in the same panel; its set-up steps are reached directly from the
// settings' "Show me how" links.
export const NOTIFY_GUIDE_STEPS: readonly TourStep[] = [
  { title: 'ng_what_title', body: 'ng_what_body', art: 'bell', hints: [] },
  { title: 'ng_where_title', body: 'ng_where_body', art: 'bell', hints: [] },
  {
    title: 'ng_telegram_title',
    body: 'ng_telegram_body',
    art: 'chat',
    hints: [],
    numbered: ['ng_telegram_1', 'ng_telegram_2', 'ng_telegram_3', 'ng_telegram_4'],
  },
  {
    title: 'ng_email_title',
    body: 'ng_email_body',
    art: 'mail',
    hints: [],
    numbered: ['ng_email_1', 'ng_email_2', 'ng_email_3', 'ng_email_4'],
  },
];
export const NOTIFY_GUIDE_TELEGRAM_STEP = 2;
export const NOTIFY_GUIDE_EMAIL_STEP = 3;
