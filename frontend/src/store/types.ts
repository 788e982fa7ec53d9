// Copies of back-end records as the front end uses them; the back end owns the data.

export interface Cue {
  id: number;
  start_time: number;
  end_time: number;
  text: string;
  speaker?: string | null;
  entity_id?: number | null;
  note?: string | null;
  marker_color?: string | null;
  highlights?: string | null;
  text_secondary?: string | null;
  is_edited?: boolean;
  [k: string]: unknown;
}

export interface Speaker {
  id: number;
  name: string;
  role?: string | null;
  hue?: number | null;
  image?: string | null;
  description?: string | null;
  tags?: string[] | null;
  [k: string]: unknown;
}

export interface Entity {
  id: number;
  speaker_id?: number | null;
  name?: string;
  role?: string | null;
  hue?: number | null;
  image?: string | null;
  description?: string | null;
  tags?: string[] | null;
  [k: string]: unknown;
}

export interface MediaItem {
  id: number;
  path: string;
  title?: string;
  activated_path?: string | null;
  is_enhanced?: boolean;
  [k: string]: unknown;
}

export interface Streak {
  streakDays: number;
  bestStreak?: number;
  todayCount?: number;
  goalMetToday?: boolean;
  [k: string]: unknown;
}

export interface Badge {
  id: string;
  earned: boolean;
  celebratedAt?: number | string | null;
}

export interface Reward {
  id: number;
  kind: string;
  day: string;
  xpDelta: number;
  refKey?: string | null;
  // Its details as the JSON text that was stored.
  meta?: string;
}

export interface Progression {
  xp: number;
  level: number;
  weeklyXp?: number;
  weekKey?: string;
  badges: Badge[];
  introPending?: boolean;
  rewards?: { recent?: Reward[] };
  [k: string]: unknown;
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

export interface Occurrence {
  subtitleId: number;
  start: number;
  [k: string]: unknown;
}
export interface ExtractCandidate {
  key: string;
  occurrences: Occurrence[];
  [k: string]: unknown;
}
