// The leaderboard's rules: week keys, the league's tiers and its promotion and demotion marks,
// the order of a cohort, and the limit on the people a learner follows.

const DAY_MS = 86_400_000;

// The ISO 8601 week of the UTC date at `ms`, as "2026-W01": the week belongs to the year of its
// Thursday.
export function isoWeekKey(ms: number): string {
  const d = new Date(ms);
  const day = Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
  const sinceMonday = (d.getUTCDay() + 6) % 7;
  const thursday = day + (3 - sinceMonday) * DAY_MS;
  const year = new Date(thursday).getUTCFullYear();
  const week = Math.floor((thursday - Date.UTC(year, 0, 1)) / DAY_MS / 7) + 1;
  return `${year}-W${String(week).padStart(2, '0')}`;
}

export function lastWeekKey(ms: number): string {
  return isoWeekKey(ms - 7 * DAY_MS);
}

export const TIER_KEYS = ['lb_tier_bronze', 'lb_tier_silver', 'lb_tier_gold', 'lb_tier_sapphire', 'lb_tier_diamond'] as const;
export const TOP_TIER = TIER_KEYS.length - 1;

export function clampTier(tier: number): number {
  return Math.min(TOP_TIER, Math.max(0, Math.trunc(tier)));
}

export type Outcome = 'promoted' | 'demoted' | 'stayed';

// How many of `n` members of a tier move up and down at the week's end. Whole-number arithmetic:
// 10 × 0.3 in floating point is a hair above 3 and would promote a fourth member.
export function leagueMarks(n: number, tier: number): { promote: number; demote: number } {
  if (n <= 0) return { promote: 0, demote: 0 };
  const promote = tier >= TOP_TIER ? 0 : Math.min(n, Math.max(1, Math.ceil((n * 3) / 10)));
  const demote = tier >= 1 && tier <= 3 ? Math.ceil(n / 5) : 0;
  return { promote, demote };
}

export type Mark = 'promote' | 'demote' | null;

// The mark of the member at `index` (0 = first) of `n`; promotion wins where the two would meet.
export function markAt(index: number, n: number, tier: number): Mark {
  const { promote, demote } = leagueMarks(n, tier);
  if (index < promote) return 'promote';
  if (index >= n - demote) return 'demote';
  return null;
}

// Last week's outcome, with the tier it led to.
export function outcomeLine(outcome: Outcome, lastTier: number): { key: string; tier: number } {
  if (outcome === 'promoted') return { key: 'lb_outcome_promoted', tier: clampTier(lastTier + 1) };
  if (outcome === 'demoted') return { key: 'lb_outcome_demoted', tier: clampTier(lastTier - 1) };
  return { key: 'lb_outcome_stayed', tier: clampTier(lastTier) };
}

export interface Profile {
  username: string | null;
  display_name: string | null;
  avatar_url: string | null;
}

export interface BoardRow {
  uid: string;
  xp: number;
  level: number;
  weeklyXp: number;
  name: string;
  avatarUrl: string | null;
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function profileName(p: Partial<Profile> | null | undefined): string {
  return p?.display_name?.trim() || p?.username?.trim() || '—';
}

// A league member's experience of this week: statistics of another week count as 0.
export function memberWeeklyXp(stats: { weekly_xp?: unknown; week_key?: unknown } | null | undefined, weekKey: string): number {
  return stats && stats.week_key === weekKey ? num(stats.weekly_xp) : 0;
}

// Highest first, ties by user id.
export function sortCohort<T extends { uid: string; weeklyXp: number }>(rows: T[]): T[] {
  return [...rows].sort((a, b) => b.weeklyXp - a.weeklyXp || (a.uid < b.uid ? -1 : a.uid > b.uid ? 1 : 0));
}

export const FOLLOW_LIMIT = 150;
export const BOARD_ROWS = 20;

// Whom "Friends" covers: the learner and the first people followed (the read asks for one
// page of FOLLOW_LIMIT); `capped` when that page came back full. Following nobody is an empty
// board, without the learner alone on it.
export function friendScope(me: string, followees: string[]): { ids: string[]; capped: boolean } {
  const first = followees.slice(0, FOLLOW_LIMIT).filter((id) => id !== me);
  if (first.length === 0) return { ids: [], capped: false };
  return { ids: [me, ...first], capped: followees.length >= FOLLOW_LIMIT };
}

export function readStatsRow(r: Record<string, unknown>): BoardRow {
  const profile = (r.profiles && typeof r.profiles === 'object' ? r.profiles : null) as Partial<Profile> | null;
  return {
    uid: String(r.uid ?? ''),
    xp: num(r.xp),
    level: num(r.level),
    weeklyXp: num(r.weekly_xp),
    name: profileName(profile),
    avatarUrl: typeof profile?.avatar_url === 'string' ? profile.avatar_url : null,
  };
}
