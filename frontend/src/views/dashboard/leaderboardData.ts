// The leaderboard's reads from the account service's tables.
import type { AccountClient } from '../../auth/client';
import {
  BOARD_ROWS,
  FOLLOW_LIMIT,
  clampTier,
  friendScope,
  markAt,
  memberWeeklyXp,
  profileName,
  readStatsRow,
  sortCohort,
  type BoardRow,
  type Mark,
  type Outcome,
  type Profile,
} from '../../companions/leaderboardRules';

export type Scope = 'global' | 'friends' | 'league';
export type Period = 'week' | 'all';

// A cohort is placed by the service and small; this bounds what one read may bring.
const COHORT_LIMIT = 500;

const PROFILE = 'profiles(username,display_name,avatar_url)';

interface Answer<T> {
  data: T | null;
  error: { message: string } | null;
  count?: number | null;
}

function rows<T>(a: Answer<T>): T {
  if (a.error) throw new Error(a.error.message);
  return a.data as T;
}

export interface Board {
  rows: (BoardRow & { rank: number })[];
  // The learner's own rank when the learner is not among the rows.
  myRank: number | null;
  capped: boolean;
}

export async function readBoard(client: AccountClient, me: string, scope: 'global' | 'friends', period: Period, weekKey: string): Promise<Board> {
  let ids: string[] | null = null;
  let capped = false;
  if (scope === 'friends') {
    const follows = rows(
      (await client.from('follows').select('followee_id').eq('follower_id', me).order('created_at').limit(FOLLOW_LIMIT)) as Answer<{ followee_id: string }[]>,
    );
    const scoped = friendScope(me, (follows ?? []).map((f) => f.followee_id));
    if (scoped.ids.length === 0) return { rows: [], myRank: null, capped: false };
    ids = scoped.ids;
    capped = scoped.capped;
  }
  const column = period === 'week' ? 'weekly_xp' : 'xp';
  let top = client.from('user_stats').select(`uid,xp,level,weekly_xp,week_key,${PROFILE}`);
  if (period === 'week') top = top.eq('week_key', weekKey);
  if (ids) top = top.in('uid', ids);
  const found = rows((await top.order(column, { ascending: false }).order('uid').limit(BOARD_ROWS)) as Answer<Record<string, unknown>[]>) ?? [];
  const board = found.map((r, i) => ({ ...readStatsRow(r), rank: i + 1 }));

  let myRank: number | null = null;
  if (!board.some((r) => r.uid === me)) {
    const mine = rows((await client.from('user_stats').select('uid,xp,weekly_xp,week_key').eq('uid', me).maybeSingle()) as Answer<Record<string, unknown> | null>);
    if (mine) {
      const value = period === 'week' ? memberWeeklyXp(mine, weekKey) : readStatsRow(mine).xp;
      let above = client.from('user_stats').select('uid', { count: 'exact', head: true }).gt(column, value);
      if (period === 'week') above = above.eq('week_key', weekKey);
      if (ids) above = above.in('uid', ids);
      const answer = (await above) as Answer<unknown>;
      rows(answer);
      myRank = (answer.count ?? 0) + 1;
    }
  }
  return { rows: board, myRank, capped };
}

export interface League {
  // Null when the learner has no place in this week's league yet.
  tier: number | null;
  last: { outcome: Outcome; tier: number; finalRank: number | null } | null;
  members: { uid: string; name: string; weeklyXp: number; mark: Mark }[];
}

export async function readLeague(client: AccountClient, me: string, weekKey: string, lastWeekKey: string): Promise<League> {
  const own = rows(
    (await client.from('league_members').select('week_key,tier,cohort,outcome,final_rank').eq('uid', me).in('week_key', [weekKey, lastWeekKey])) as Answer<
      { week_key: string; tier: number | null; cohort: number | null; outcome: Outcome | null; final_rank: number | null }[]
    >,
  ) ?? [];
  const now = own.find((r) => r.week_key === weekKey);
  const prev = own.find((r) => r.week_key === lastWeekKey);
  const last = prev?.outcome ? { outcome: prev.outcome, tier: clampTier(prev.tier ?? 0), finalRank: prev.final_rank } : null;
  if (!now || now.tier === null || now.tier === undefined) return { tier: null, last, members: [] };
  const tier = clampTier(now.tier);
  let q = client.from('league_members').select(`uid,${PROFILE},user_stats(weekly_xp,week_key)`).eq('week_key', weekKey).eq('tier', now.tier);
  q = now.cohort === null ? q.is('cohort', null) : q.eq('cohort', now.cohort);
  const found = rows((await q.limit(COHORT_LIMIT)) as Answer<{ uid: string; profiles: Profile | null; user_stats: { weekly_xp: number; week_key: string } | null }[]>) ?? [];
  const sorted = sortCohort(found.map((m) => ({ uid: m.uid, name: profileName(m.profiles), weeklyXp: memberWeeklyXp(m.user_stats, weekKey) })));
  return { tier, last, members: sorted.map((m, i) => ({ ...m, mark: markAt(i, sorted.length, tier) })) };
}
