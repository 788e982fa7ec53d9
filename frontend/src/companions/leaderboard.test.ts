import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../test/fakes';
import { badgeRecord, progressionRecord, streakRecord } from '../test/records';
import type { Progression } from '../store/types';
import { isoWeekKey } from './leaderboardRules';
import { PUSH_INTERVAL_MS, createLeaderboardSync, type StatsRow } from './leaderboard';

function setup({ settings = {} as Record<string, string>, failTables = new Set<string>(), failSettings = new Set<string>(), uid = 'u1' as string | null } = {}) {
  const store = new Map(Object.entries(settings));
  const invoke = fakeInvoke({
    setting_get: ({ key }) => {
      if (failSettings.has(`get:${key}`)) throw 'db locked';
      return store.get(String(key)) ?? null;
    },
    setting_set: ({ key, value }) => {
      if (failSettings.has(`set:${key}`)) throw 'db locked';
      store.set(String(key), String(value));
      return null;
    },
  });
  const pushed: StatsRow[] = [];
  const deleted: string[] = [];
  const logs: string[] = [];
  let clock = 1_000_000;
  let progression: Progression = progressionRecord({
    xp: 120,
    level: 2,
    weeklyXp: 40,
    weekKey: '2026-W51',
    badges: [badgeRecord({ id: 'a', earned: true }), badgeRecord({ id: 'b', celebratedAt: 5 }), badgeRecord({ id: 'c' })],
  });
  const sync = createLeaderboardSync({
    invoke,
    tables: () => ({
      async upsertStats(row) {
        if (failTables.has('user_stats')) throw new Error('Load failed');
        pushed.push(row);
      },
      async deleteRows(table, id) {
        if (failTables.has(table)) throw new Error('Load failed');
        deleted.push(`${table}:${id}`);
      },
    }),
    uid: () => uid,
    progression: () => progression,
    streak: () => streakRecord({ streakDays: 2, bestStreak: 9 }),
    weekKey: isoWeekKey,
    now: () => clock,
    log: (...a) => logs.push(String(a[0])),
  });
  return {
    sync,
    store,
    pushed,
    deleted,
    logs,
    tick: (ms: number) => (clock += ms),
    setProgression: (p: Partial<Progression>) => (progression = { ...progression, ...p }),
  };
}

describe('leaderboard push', () => {
  it('opting in stores the flags and pushes the learner row at once', async () => {
    const t = setup({ settings: { leaderboard_withdraw_pending: 'true' } });
    expect(await t.sync.optIn()).toBe(true);
    expect(t.store.get('leaderboard_opt_in')).toBe('true');
    expect(t.store.get('leaderboard_withdraw_pending')).toBe('false');
    expect(t.pushed).toEqual([
      { uid: 'u1', xp: 120, level: 2, badge_count: 2, best_streak: 9, weekly_xp: 40, week_key: '2026-W51', updated_at: new Date(1_000_000).toISOString() },
    ]);
  });

  it('pushes at most once per 5 minutes and only when the row changed', async () => {
    const t = setup({ settings: { leaderboard_opt_in: 'true' } });
    expect(await t.sync.push()).toBe(true);
    t.setProgression({ xp: 130 });
    t.tick(PUSH_INTERVAL_MS - 1);
    expect(await t.sync.push()).toBe(true); // too soon: skipped, counts as done
    expect(t.pushed).toHaveLength(1);
    t.tick(1);
    await t.sync.push();
    expect(t.pushed.map((r) => r.xp)).toEqual([120, 130]);
    t.tick(PUSH_INTERVAL_MS * 3);
    await t.sync.push(); // nothing changed
    expect(t.pushed).toHaveLength(2);
    await t.sync.push({ force: true });
    expect(t.pushed).toHaveLength(3);
  });

  it.each([
    ['without opt-in it is done and sends nothing', {}, true, []],
    ['signed out it fails', { settings: { leaderboard_opt_in: 'true' }, uid: null }, false, []],
    ['a failed upsert fails and is logged', { settings: { leaderboard_opt_in: 'true' }, failTables: new Set(['user_stats']) }, false, ['user_stats push failed:']],
    ['an unreadable opt-in fails and is logged', { failSettings: new Set(['get:leaderboard_opt_in']) }, false, ['leaderboard_opt_in read failed:']],
  ])('%s', async (_name, opts, done, logs) => {
    const t = setup(opts as Parameters<typeof setup>[0]);
    expect(await t.sync.push()).toBe(done);
    expect(t.pushed).toEqual([]);
    expect(t.logs).toEqual(logs);
  });

  it('a failed push does not count as the last one: the next change is sent', async () => {
    const failTables = new Set(['user_stats']);
    const t = setup({ settings: { leaderboard_opt_in: 'true' }, failTables });
    await t.sync.push();
    failTables.clear();
    expect(await t.sync.push()).toBe(true);
    expect(t.pushed).toHaveLength(1);
  });
});

describe('leaderboard withdrawal', () => {
  it('opting out deletes the stats row, then the league rows, and clears the pending flag', async () => {
    const t = setup({ settings: { leaderboard_opt_in: 'true' } });
    expect(await t.sync.optOut()).toBe(true);
    expect(t.deleted).toEqual(['user_stats:u1', 'league_members:u1']);
    expect(t.store.get('leaderboard_opt_in')).toBe('false');
    expect(t.store.get('leaderboard_withdraw_pending')).toBe('false');
  });

  it.each([
    ['user_stats', ['user_stats withdraw failed:'], []],
    ['league_members', ['league_members withdraw failed:'], ['user_stats:u1']],
  ])('a failure at %s leaves the withdrawal pending', async (table, logs, deleted) => {
    const t = setup({ settings: { leaderboard_opt_in: 'true' }, failTables: new Set([table]) });
    await t.sync.optOut();
    expect(t.store.get('leaderboard_withdraw_pending')).toBe('true');
    expect(t.logs).toEqual(logs);
    expect(t.deleted).toEqual(deleted);
  });

  it.each([
    ['retries a pending withdrawal and clears the flag', { leaderboard_withdraw_pending: 'true', leaderboard_opt_in: 'false' }, ['user_stats:u1', 'league_members:u1'], 'false'],
    ['only clears the flag for a learner who opted in again', { leaderboard_withdraw_pending: 'true', leaderboard_opt_in: 'true' }, [], 'false'],
    ['does nothing without a pending withdrawal', { leaderboard_withdraw_pending: 'false' }, [], 'false'],
  ])('reconcile at mount %s', async (_name, settings, deleted, pending) => {
    const t = setup({ settings });
    await t.sync.reconcile();
    expect(t.deleted).toEqual(deleted);
    expect(t.store.get('leaderboard_withdraw_pending')).toBe(pending);
  });

  it('reconcile logs an unreadable opt-in and leaves the rows alone', async () => {
    const t = setup({ settings: { leaderboard_withdraw_pending: 'true' }, failSettings: new Set(['get:leaderboard_opt_in']) });
    await t.sync.reconcile();
    expect(t.logs).toEqual(['leaderboard_opt_in read failed during reconcile:']);
    expect(t.deleted).toEqual([]);
  });
});
