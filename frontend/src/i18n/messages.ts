import type { UiLang } from './languages';

// The interface texts by message key. Each area owns the keys of its prefix; views add theirs
// beside their own code with `registerMessages`. A row is written with all five languages; when
// it is registered, Korean, Chinese and Japanese stay in the main table and Italian goes to its
// own. English is always present, and `t` falls back to it where a text is missing.

export type TranslatedLang = Exclude<UiLang, 'en'>;

export interface MessageRow {
  en: string;
  ko?: string;
  zh?: string;
  ja?: string;
  it?: string;
  // The languages whose text is the English one on purpose (a brand, a unit, a loanword):
  // `true` for all four. The catalogue test holds every other text to differ from the English.
  same?: true | readonly TranslatedLang[];
}

export const MESSAGES: Record<string, MessageRow> = {
  // navigation
  nav_player: { en: 'Player List' },
  nav_chat: { en: 'AI Agent Chat' },
  nav_card: { en: 'Card Study' },
  nav_notes: { en: 'Notes' },
  nav_speaker: { en: 'Speaker List' },
  nav_dashboard: { en: 'Dashboard' },
  nav_schedules: { en: 'Schedules' },
  nav_settings: { en: 'Settings' },
  nav_main: { en: 'Main', ko: '메인', zh: '主导航', ja: 'メイン', it: 'Principale' },
  nav_expand: { en: 'Expand navigation' },
  nav_collapse: { en: 'Collapse navigation' },
  sc_title: { en: 'Keyboard Shortcuts' },
  player_title: { en: 'Player' },
  back_to_library: { en: 'Back to library' },

  // frame
  app_error_boundary_title: { en: 'Something went wrong' },
  agentfb_try_again: { en: 'Try again' },
  cancel: { en: 'Cancel' },
  ok: { en: 'OK' },
  dismiss: { en: 'Dismiss' },
  loading: { en: 'Loading…' },

  // sign-in
  login_welcome: { en: 'Welcome' },
  login_subtitle: { en: 'Sign in to use Vellumora. Your local library stays on this device.' },
  login_continue_kakao: { en: 'Continue with Kakao' },
  login_continue_google: { en: 'Continue with Google' },
  login_continue_apple: { en: 'Continue with Apple' },
  login_or_email: { en: 'or continue with email' },
  login_email_placeholder: { en: 'you@example.com' },
  login_email_label: { en: 'Email address' },
  login_get_link: { en: 'Get login link' },
  login_sending: { en: 'Sending…' },
  login_email_sent: { en: 'Email sent ✓' },
  login_sent_message: { en: "Click the link in your email and you'll be in. Can't find it? Check your spam folder." },
  login_privacy: { en: 'We never share your email address.' },
  login_callback_failed: { en: 'Sign-in failed. Please try again.' },
  login_link_invalid: { en: 'Sign-in link is invalid or has expired. Please request a new link.' },
  login_link_used: { en: 'This sign-in link was already used. Request a new link if you are not signed in.' },
  login_sign_out: { en: 'Sign out' },

  // store notices
  streak_goal_reached: { en: 'Daily goal reached! 🔥 {n}-day streak' },
  reward_lucky: { en: '🍀 Lucky! +{xp} XP ({m}×)' },
  reward_challenge: { en: '✅ Challenge complete: +{xp} XP' },
  reward_goal_jackpot: { en: '🎰 Daily goal bonus: +{xp} XP' },
  reward_pr_shadow: { en: '🏆 New personal best score: {v}' },
  reward_pr_xp: { en: '🏆 New record: {v} XP in one day' },
  reward_freeze_saved: { en: '❄ Streak saved — {day} was covered by a freeze' },
  convo_delete_failed: { en: 'Conversation not deleted — it is back in the list ({error})' },

  // provider labels
  models_missing_tools: { en: 'This model cannot call tools.' },

  // scheduler capability labels
  sched_cap_web_search: { en: 'Web Search' },
  sched_cap_web_fetch: { en: 'Web Fetch' },
  sched_cap_web_crawl: { en: 'Web Crawl' },
  sched_cap_read_library: { en: 'Read Library' },
  sched_cap_read_learner_data: { en: 'Read Learner Data' },
  sched_cap_use_skill: { en: 'Use Skill' },
  sched_cap_write_artifact: { en: 'Write Artifact' },
  sched_cap_write_study_data: { en: 'Write Study Data' },
  sched_cap_notify: { en: 'Notify' },
  sched_cap_shell: { en: 'Shell' },
  sched_cap_write_file: { en: 'Write File' },
  sched_cap_write_skill: { en: 'Write Skill' },
  sched_cap_delete_user_data: { en: 'Delete User Data' },
  sched_unrecognised: { en: 'Unrecognised schedule' },
  sched_every_minutes: { en: 'Every {n} minutes' },
  sched_daily_at: { en: 'Daily at {time}' },
  sched_weekly_at: { en: 'Weekly on {weekday} at {time}' },

  // card pictures
  cardimg_no_answer: { en: 'This card has no explanation yet. Study it once so it gets one, then try again.' },
  cardimg_busy: { en: 'A picture for this card is already being drawn.' },
  cardimg_has_media: { en: 'This card already has a picture or clip.' },
  cardimg_not_drawable: { en: 'Describe the picture before drawing.' },
  cardimg_template_unplannable: { en: 'Couldn’t plan this card as “{template}”.' },
  cardimg_invalid_layer: { en: 'Some words are empty or too long.' },
  cardimg_no_generated_image: { en: "This card's picture was replaced, so its words can't be edited." },
  cardimg_no_template: { en: 'This picture has no words to edit.' },
  cardimg_refused: { en: 'The provider declined this description.' },
};

export const MESSAGES_IT: Record<string, string> = {};

export function registerMessages(rows: Record<string, MessageRow>): void {
  for (const [key, row] of Object.entries(rows)) {
    MESSAGES[key] = row;
    if (row.it !== undefined) MESSAGES_IT[key] = row.it;
    else delete MESSAGES_IT[key];
  }
}

for (const [key, row] of Object.entries(MESSAGES)) {
  if (row.it !== undefined) MESSAGES_IT[key] = row.it;
}
