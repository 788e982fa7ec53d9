import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Speaker } from '../../store/types';
import { speakerRecord } from '../../test/records';
import { PendingDeletion, readSpeaker, searchSpeakers, sortSpeakers, type SpeakerRow } from './rules';

const sp = (o: Partial<Speaker> & { id: string; name: string }): SpeakerRow => readSpeaker(speakerRecord(o));

describe('speaker search and sorts', () => {
  const rows = [
    sp({ id: 'a', name: 'Ana', role: 'Host', tags: '["news","travel"]', media_count: 1, created_at: 1, updated_at: 30 }),
    sp({ id: 'b', name: 'ben', role: 'Guest', media_count: 5, created_at: 3, updated_at: 10 }),
    sp({ id: 'c', name: 'Cleo', media_count: 5, created_at: 2, updated_at: 20, pinned_at: 9 }),
  ];

  it.each([
    ['trav', ['a']],
    ['HOST', ['a']],
    ['cle', ['c']],
    ['gue', ['b']],
    ['  ', ['a', 'b', 'c']],
  ])('"%s" finds %j by name, role or tag', (q, want) => expect(searchSpeakers(rows, q).map((s) => s.id)).toEqual(want));

  it.each([
    ['recent', ['c', 'a', 'b']],
    ['name', ['c', 'a', 'b']],
    ['media', ['c', 'b', 'a']],
    ['newest', ['c', 'b', 'a']],
  ] as const)('%s puts pinned first: %j', (sort, want) => expect(sortSpeakers(rows, sort).map((s) => s.id)).toEqual(want));

  it('reads tags stored as JSON text and tolerates broken ones', () => {
    expect(sp({ id: 'x', name: 'x', tags: '["a",2,"b"]' }).tags).toEqual(['a', 'b']);
    expect(sp({ id: 'x', name: 'x', tags: '{oops' }).tags).toEqual([]);
  });
});

describe('pending speaker deletion', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const removed: string[] = [];
    const done: string[][] = [];
    const remove = vi.fn(async (id: string) => {
      if (id === 'bad') throw 'speaker bad not found';
      removed.push(id);
    });
    const failures: unknown[] = [];
    const pd = new PendingDeletion(remove, (ids, f) => {
      done.push(ids);
      failures.push(...f);
    });
    return { pd, removed, done, remove, failures };
  }

  it('deletes after 5 s, and Undo within them calls no delete at all', async () => {
    const { pd, removed, remove } = setup();
    pd.start(['a']);
    await vi.advanceTimersByTimeAsync(4999);
    expect(removed).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(removed).toEqual(['a']);

    pd.start(['b']);
    await vi.advanceTimersByTimeAsync(4000);
    expect(pd.undo()).toBe(true);
    await vi.advanceTimersByTimeAsync(6000);
    expect(remove).toHaveBeenCalledTimes(1);
    expect(pd.undo()).toBe(false);
  });

  it('a second deletion carries out the first at once; leaving commits the waiting one', async () => {
    const { pd, removed } = setup();
    pd.start(['a']);
    pd.start(['b', 'c']);
    await vi.advanceTimersByTimeAsync(0);
    expect(removed).toEqual(['a']);
    await pd.commit();
    expect(removed).toEqual(['a', 'b', 'c']);
  });

  it('reports the ids that failed and still deletes the rest', async () => {
    const { pd, removed, failures } = setup();
    pd.start(['bad', 'x']);
    await pd.commit();
    expect(removed).toEqual(['x']);
    expect(failures).toEqual([{ id: 'bad', error: 'speaker bad not found' }]);
  });
});
