import { describe, expect, it } from 'vitest';
import { readBoard } from './leaderboardData';

type Call = [string, ...unknown[]];
type Answer = { data: unknown; error: { message: string } | null; count?: number | null };

// A stand-in for the account client's query builder: every call is recorded and the awaited
// query answers through the table's handler.
function fakeClient(handlers: Record<string, (calls: Call[]) => Answer>) {
  const queries: { table: string; calls: Call[] }[] = [];
  return {
    queries,
    client: {
      from(table: string) {
        const calls: Call[] = [];
        queries.push({ table, calls });
        const q: unknown = new Proxy(
          {},
          {
            get(_t, prop) {
              if (prop === 'then') return (ok: (v: Answer) => unknown, bad: (e: unknown) => unknown) => Promise.resolve().then(() => handlers[table](calls)).then(ok, bad);
              return (...args: unknown[]) => {
                calls.push([String(prop), ...args]);
                return q;
              };
            },
          },
        );
        return q;
      },
    },
  };
}

const row = (uid: string, weekly: number) => ({ uid, xp: weekly * 2, level: 1, weekly_xp: weekly, week_key: 'W', profiles: { display_name: uid } });

describe('friends board', () => {
  it('limits the board to the learner and the first 150 follows and says so', async () => {
    const follows = Array.from({ length: 150 }, (_, i) => ({ followee_id: `f${i}` }));
    const fake = fakeClient({
      follows: () => ({ data: follows, error: null }),
      user_stats: (calls) => (calls.some((c) => c[0] === 'maybeSingle') ? { data: null, error: null } : { data: [row('f1', 30), row('me', 20)], error: null }),
    });
    const board = await readBoard(fake.client as never, 'me', 'friends', 'week', 'W');
    expect(board.capped).toBe(true);
    expect(board.rows.map((r) => [r.uid, r.rank])).toEqual([['f1', 1], ['me', 2]]);
    expect(board.myRank).toBeNull();
    const inCall = fake.queries[1].calls.find((c) => c[0] === 'in');
    expect(inCall?.[1]).toBe('uid');
    expect((inCall?.[2] as string[]).length).toBe(151);
    expect(fake.queries[0].calls).toContainEqual(['limit', 150]);
  });

  it('following nobody is an empty board, and the stats are not read', async () => {
    const fake = fakeClient({ follows: () => ({ data: [], error: null }), user_stats: () => ({ data: [], error: { message: 'must not be read' } }) });
    expect(await readBoard(fake.client as never, 'me', 'friends', 'week', 'W')).toEqual({ rows: [], myRank: null, capped: false });
    expect(fake.queries.map((q) => q.table)).toEqual(['follows']);
  });
});

describe('global board', () => {
  it('ranks a learner below the rows by counting the rows of this week with more experience', async () => {
    const fake = fakeClient({
      user_stats: (calls) => {
        if (calls.some((c) => c[0] === 'maybeSingle')) return { data: { uid: 'me', xp: 3, weekly_xp: 7, week_key: 'W' }, error: null };
        if (calls.some((c) => c[0] === 'gt')) return { data: null, error: null, count: 31 };
        return { data: [row('a', 90)], error: null };
      },
    });
    const board = await readBoard(fake.client as never, 'me', 'global', 'week', 'W');
    expect(board.myRank).toBe(32);
    const count = fake.queries[2].calls;
    expect(count).toContainEqual(['gt', 'weekly_xp', 7]);
    expect(count).toContainEqual(['eq', 'week_key', 'W']);
  });

  it('a failed read is an error, not an empty board', async () => {
    const fake = fakeClient({ user_stats: () => ({ data: null, error: { message: 'TypeError: Load failed' } }) });
    await expect(readBoard(fake.client as never, 'me', 'global', 'all', 'W')).rejects.toThrow('Load failed');
  });
});
