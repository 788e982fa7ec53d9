import { describe, expect, it } from 'vitest';
import { fakeInvoke } from '../test/fakes';
import { focusAreas, removeFacts, restoreFacts } from './memoryFacts';
import { indexEach, rebuildAndWatch } from './memoryIndexRuns';

const f = (text: string) => ({ text, addedAt: '2026-01-01' });

describe('the profile\'s focus areas and memory', () => {
  it('lists at most five weaknesses flagged at least twice, with bars against the largest', () => {
    const list = [
      { category: 'articles', total: 8, sessions: 3 },
      { category: 'tense', total: 4, sessions: 2 },
      { category: 'once', total: 1, sessions: 1 },
      ...['a', 'b', 'c', 'd'].map((category) => ({ category, total: 2, sessions: 1 })),
    ];
    expect(focusAreas(list).map((w) => [w.category, w.share])).toEqual([
      ['articles', 1],
      ['tense', 0.5],
      ['a', 0.25],
      ['b', 0.25],
      ['c', 0.25],
    ]);
  });

  it('puts removed facts back at their places, except where an equal fact is back', () => {
    const facts = ['one', 'two', 'three', 'four'].map(f);
    const { kept, removed } = removeFacts(facts, new Set([1, 3]));
    expect(kept.map((x) => x.text)).toEqual(['one', 'three']);
    expect(restoreFacts(kept, removed).map((x) => x.text)).toEqual(['one', 'two', 'three', 'four']);
    expect(restoreFacts([...kept, f('TWO')], removed).map((x) => x.text)).toEqual(['one', 'three', 'TWO', 'four']);
  });
});

describe('rebuilding an item\'s index', () => {
  it('reads the health list at most five times, 700 ms apart', async () => {
    const invoke = fakeInvoke({ memory_reindex_video: () => ({ indexed: 3, errors: 1 }), memory_health: () => [{ videoId: 1, title: 't', metaCount: 9, actualCount: 3 }] });
    const waits: number[] = [];
    const r = await rebuildAndWatch(invoke, 1, async (ms) => void waits.push(ms));
    expect(waits).toEqual([700, 700, 700, 700, 700]);
    expect(invoke.called('memory_health')).toHaveLength(5);
    expect([r.indexed, r.errors]).toEqual([3, 1]);
  });
});

describe('indexing the listed items', () => {
  const missing = 'Failed to load embedding model.onnx: Model file not found: /data/models/model.onnx';
  it.each([
    ['every item indexed', () => ({ indexed: 2, skipped: 0, errors: 0 }), { done: 2, failed: 0, noModel: false }],
    ['no embedding model', () => ({ indexed: 0, skipped: 0, errors: 2, error: missing }), { done: 2, failed: 2, noModel: true }],
    ['windows that failed for another cause', () => ({ indexed: 0, skipped: 0, errors: 2, error: 'embed task join: the task failed' }), { done: 2, failed: 2, noModel: false }],
    [
      'a rejection naming the missing model',
      () => {
        throw missing;
      },
      { done: 2, failed: 2, noModel: true },
    ],
  ])('%s', async (_name, answer, want) => {
    const invoke = fakeInvoke({ memory_index_video: answer });
    expect(await indexEach(invoke, [1, 2], { stopped: () => false, onProgress: () => undefined })).toEqual(want);
  });
});
