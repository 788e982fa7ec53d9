// Leaderboard synchronisation with the hosted account service: the learner's statistics row is
// pushed when the progression changes (at most once per 5 minutes, and not when nothing the row
// carries changed), opting out withdraws the learner's rows, and a withdrawal that failed is
// retried when the frame next mounts. Failures go to the console only.
import type { Progression, Streak } from '../store/types';
import { apiOf } from '../api';

export const PUSH_INTERVAL_MS = 5 * 60_000;
export const OPT_IN_KEY = 'leaderboard_opt_in';
export const WITHDRAW_PENDING_KEY = 'leaderboard_withdraw_pending';

export interface StatsRow {
  uid: string;
  xp: number;
  level: number;
  badge_count: number;
  best_streak: number;
  weekly_xp: number;
  week_key: string;
  updated_at: string;
}

export interface LeaderboardTables {
  upsertStats(row: StatsRow): Promise<void>;
  deleteRows(table: 'user_stats' | 'league_members', uid: string): Promise<void>;
}

export interface LeaderboardSyncDeps {
  invoke: <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
  tables: () => LeaderboardTables;
  uid: () => string | null;
  // The current progression, loaded first when the page has none yet.
  progression: () => Progression | null | Promise<Progression | null>;
  streak: () => Streak | null;
  weekKey: (ms: number) => string;
  now?: () => number;
  log?: (...args: unknown[]) => void;
}

// What a push compares with the last successful one.
function signature(r: StatsRow): string {
  return JSON.stringify([r.xp, r.level, r.badge_count, r.best_streak, r.weekly_xp, r.week_key]);
}

const whole = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : 0);

export function statsRow(uid: string, p: Progression, streak: Streak | null, nowMs: number, weekKey: (ms: number) => string): StatsRow {
  const badges = Array.isArray(p.badges) ? p.badges : [];
  return {
    uid,
    xp: whole(p.xp),
    level: whole(p.level),
    badge_count: badges.filter((b) => b && (b.earned || (b.celebratedAt !== null && b.celebratedAt !== undefined))).length,
    best_streak: whole(streak?.bestStreak),
    weekly_xp: whole(p.weeklyXp),
    week_key: typeof p.weekKey === 'string' && p.weekKey ? p.weekKey : weekKey(nowMs),
    updated_at: new Date(nowMs).toISOString(),
  };
}

export function createLeaderboardSync(deps: LeaderboardSyncDeps) {
  const now = deps.now ?? Date.now;
  const log = deps.log ?? ((...a: unknown[]) => console.warn(...a));
  let last: { at: number; sig: string } | null = null;

  async function readFlag(key: string, failure: string): Promise<string | null | undefined> {
    try {
      return await apiOf(deps.invoke).settings.settingGet({ key });
    } catch (e) {
      log(failure, e);
      return undefined;
    }
  }
  async function writeFlag(key: string, value: string, failure: string): Promise<boolean> {
    try {
      await apiOf(deps.invoke).settings.settingSet({ key, value });
      return true;
    } catch (e) {
      log(failure, e);
      return false;
    }
  }

  // True when the push is done (pushed, skipped or not wanted); false when it failed.
  async function push({ force = false }: { force?: boolean } = {}): Promise<boolean> {
    const uid = deps.uid();
    if (!uid) return false;
    if (!force) {
      const optIn = await readFlag(OPT_IN_KEY, 'leaderboard_opt_in read failed:');
      if (optIn !== 'true') return optIn !== undefined;
    }
    const p = await deps.progression();
    if (!p) return false;
    const at = now();
    const row = statsRow(uid, p, deps.streak(), at, deps.weekKey);
    const sig = signature(row);
    if (!force && last && (at - last.at < PUSH_INTERVAL_MS || last.sig === sig)) return true;
    try {
      await deps.tables().upsertStats(row);
    } catch (e) {
      log('user_stats push failed:', e);
      return false;
    }
    last = { at, sig };
    return true;
  }

  async function withdraw(uid: string): Promise<boolean> {
    try {
      await deps.tables().deleteRows('user_stats', uid);
    } catch (e) {
      log('user_stats withdraw failed:', e);
      return false;
    }
    try {
      await deps.tables().deleteRows('league_members', uid);
    } catch (e) {
      log('league_members withdraw failed:', e);
      return false;
    }
    return true;
  }

  async function withdrawAndRecord(): Promise<boolean> {
    const uid = deps.uid();
    const ok = uid ? await withdraw(uid) : false;
    await writeFlag(WITHDRAW_PENDING_KEY, ok ? 'false' : 'true', 'leaderboard_withdraw_pending write failed:');
    if (ok) last = null;
    return ok;
  }

  return {
    push,

    async isOptedIn(): Promise<boolean> {
      return (await readFlag(OPT_IN_KEY, 'leaderboard_opt_in read failed:')) === 'true';
    },

    // Answers whether the opt-in was stored; the push after it may still fail (and is logged).
    async optIn(): Promise<boolean> {
      if (!(await writeFlag(OPT_IN_KEY, 'true', 'leaderboard_opt_in write failed:'))) return false;
      await writeFlag(WITHDRAW_PENDING_KEY, 'false', 'leaderboard_withdraw_pending write failed:');
      await push({ force: true });
      return true;
    },

    // Answers whether the opt-out was stored; a failed withdrawal is left pending for the next start.
    async optOut(): Promise<boolean> {
      if (!(await writeFlag(OPT_IN_KEY, 'false', 'leaderboard_opt_in write failed:'))) return false;
      await withdrawAndRecord();
      return true;
    },

    // At mount: a withdrawal left pending is retried, unless the learner has opted in again.
    async reconcile(): Promise<void> {
      const pending = await readFlag(WITHDRAW_PENDING_KEY, 'leaderboard_withdraw_pending read failed:');
      if (pending !== 'true') return;
      const optIn = await readFlag(OPT_IN_KEY, 'leaderboard_opt_in read failed during reconcile:');
      if (optIn === undefined) return;
      if (optIn === 'true') {
        await writeFlag(WITHDRAW_PENDING_KEY, 'false', 'leaderboard_withdraw_pending clear failed:');
        return;
      }
      await withdrawAndRecord();
    },
  };
}

export type LeaderboardSync = ReturnType<typeof createLeaderboardSync>;
