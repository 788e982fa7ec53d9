// Copies of back-end records as the front end uses them; the back end owns the data. Each record
// has the keys the back end writes, every one of them: a value it may not have comes as null.
import type { Analysis } from './records';

// One cue of an item's main subtitles; times in seconds.
export interface Cue {
  id: number;
  video_id: number;
  start_time: number;
  end_time: number;
  text: string;
  speaker: string | null;
  is_edited: boolean;
  note: string;
  marker_color: string;
  entity_id: string | null;
  text_secondary: string | null;
  // The highlights as the stored JSON text.
  highlights: string;
}

// What describes a speaker: `image` is the picture's path, `tags` the stored JSON text of a list.
export interface SpeakerFields {
  name: string;
  role: string;
  hue: number;
  image: string | null;
  description: string;
  tags: string;
}

// A speaker of the library.
export interface Speaker extends SpeakerFields {
  id: string;
  media_count: number;
  created_at: number;
  updated_at: number;
  pinned_at: number | null;
}

// A speaker as cast in one item, with that item's own copy of its fields.
export interface Entity extends SpeakerFields {
  id: string;
  speaker_id: string;
  video_id: number;
}

// The item the page has open or is about to open: what every way of reaching it tells.
export interface MediaItem {
  id: number;
  path: string;
  title?: string;
  activated_path?: string | null;
  is_enhanced?: boolean;
  // What made its subtitles, where the page knows it.
  whisper_model?: string | null;
}

export interface Streak {
  streakDays: number;
  bestStreak: number;
  todayCount: number;
  dailyGoal: number;
  goalMetToday: boolean;
  frozenInStreak: number;
}

export interface Badge {
  id: string;
  earned: boolean;
  // When its celebration was shown, in ms, or null before.
  celebratedAt: number | null;
}

export interface Reward {
  id: number;
  day: string;
  kind: string;
  refKey: string;
  xpDelta: number;
  // Its details as the JSON text that was stored.
  meta: string;
}

// One of the day's challenges.
export interface DailyChallenge {
  id: string;
  progress: number;
  target: number;
  baseXp: number;
  completed: boolean;
  awarded: boolean;
}

export interface Progression {
  xp: number;
  level: number;
  // 0..1 of the way to the next level.
  levelProgress: number;
  xpBySource: { pron: number; dictation: number; reviews: number; watch: number; instant: number; bonus: number };
  weeklyXp: number;
  weekKey: string;
  badges: (Badge & { progress: number; threshold: number })[];
  introPending: boolean;
  rewards: {
    challenges: DailyChallenge[];
    freezeBalance: number;
    bestShadowScore: number | null;
    bestDailyXp: number;
    // The 20 newest, oldest first.
    recent: Reward[];
  };
}

export type CelebrationItem =
  | { kind: 'level'; level: number }
  | { kind: 'intro'; ids: string[] }
  | { kind: 'badge'; id: string }
  | { kind: 'daily_complete'; day: string; xp: number; freeze: string };

export type NoticeKind = 'error' | 'success' | 'info' | 'reward';
export interface Notice {
  id: number;
  message: string;
  kind: NoticeKind;
}

export interface AuthUser {
  id: string;
  email?: string;
  [k: string]: unknown;
}
export interface AuthSession {
  access_token: string;
  refresh_token: string;
  expires_at?: number;
  user: AuthUser;
  [k: string]: unknown;
}

export interface PendingImport {
  title: string;
  lang: string | null;
  format: string | null;
  content: string;
  source: 'quillmere';
  stagedAt: number;
}

// Where a candidate word occurs in a cue; start and end are character positions in `cueText`.
export interface Occurrence {
  subtitleId: number;
  start: number;
  end: number;
  surface: string;
  cueText: string;
}

// A card of the learner's that an extracted word already matches: one of the same analysed
// entry, or one of the same word.
export type DeckMatch = { kind: 'inDeck'; cardId: string; citation: string } | { kind: 'maybe'; cardId: string; targetWord: string };

// A word or expression an extraction found, with its analysis and where it occurs; `key` joins
// its entry kind, lemma and part of speech with "|".
export interface ExtractCandidate {
  key: string;
  analysis: Analysis;
  citation: string;
  expressionType: string | null;
  meaning: string;
  explanation: string;
  unsure: boolean;
  occurrences: Occurrence[];
  deck: DeckMatch | null;
}
