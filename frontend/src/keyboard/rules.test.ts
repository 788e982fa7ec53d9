import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../test/fakes';
import { createEntitySequence } from './entityKeys';
import { createTypeahead, typeaheadIndex } from './menuKeys';
import { MEMORY_KEY, memoryScore, readMemory, recordUse, topRemembered } from './memory';
import { nextZoom, readZoom, ZOOM_KEY } from './zoom';

const DAY = 24 * 60 * 60 * 1000;

describe('interface zoom', () => {
  it.each([
    [1, 1, 1.1],
    [1.1, 1, 1.25],
    [1.5, 1, 1.5],
    [1.2, 1, 1.25],
    [1.1 + 1e-12, 1, 1.25],
    [1, -1, 0.9],
    [0.8, -1, 0.8],
    [1.3, -1, 1.25],
    [1.25, 0, 1],
  ] as const)('from %s in direction %s goes to %s', (from, dir, want) => {
    expect(nextZoom(from, dir)).toBe(want);
  });

  it.each([
    [null, 1],
    ['1.25', 1.25],
    ['2', 1],
    ['0.5', 1],
    ['abc', 1],
    ['', 1],
    ['0.8', 0.8],
  ])('stored %j reads as %s', (raw, want) => {
    expect(readZoom(memoryStorage(raw == null ? {} : { [ZOOM_KEY]: raw }))).toBe(want);
  });
});

describe('command memory', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');

  it('halves a use every 7 days: 10 uses 14 days ago score 2.5 and rank below 3 uses today', () => {
    const mem = { old: { count: 10, last: now - 14 * DAY }, fresh: { count: 3, last: now } };
    expect(memoryScore(mem.old, now)).toBeCloseTo(2.5, 10);
    expect(topRemembered(mem, now, () => true, 5)).toEqual(['fresh', 'old']);
    // A use in the future counts as one made now.
    expect(memoryScore({ count: 2, last: now + DAY }, now)).toBe(2);
  });

  it('drops entries of any other shape and keeps at most 50 by score', () => {
    const stored: Record<string, unknown> = { bad: { count: 'x', last: 1 }, also: [1], ok: { count: 1, last: now } };
    for (let i = 0; i < 50; i++) stored[`a${i}`] = { count: 1, last: now - (i + 1) * DAY };
    const storage = memoryStorage({ [MEMORY_KEY]: JSON.stringify(stored) });
    expect(Object.keys(readMemory(storage))).toHaveLength(51);
    const kept = recordUse(storage, 'ok', now);
    expect(Object.keys(kept)).toHaveLength(50);
    expect(kept.ok).toEqual({ count: 2, last: now });
    expect(kept.a49).toBeUndefined();
    expect(readMemory(memoryStorage({ [MEMORY_KEY]: 'nope' }))).toEqual({});
  });

  it('offers only available actions', () => {
    const mem = { a: { count: 5, last: now }, b: { count: 1, last: now } };
    expect(topRemembered(mem, now, (id) => id !== 'a', 5)).toEqual(['b']);
  });
});

describe('menu type-ahead', () => {
  const items = ['Open', 'Search', 'Settings', 'Save', 'Delete'];

  it.each([
    ['s', 0, 1],
    ['s', 1, 2],
    ['se', 1, 1],
    ['se', 2, 2],
    ['sa', 0, 3],
    ['o', 4, 0],
    ['x', 0, -1],
  ])('buffer %j from item %s focuses %s', (buffer, current, want) => {
    expect(typeaheadIndex(items, current, buffer)).toBe(want);
  });

  it('restarts the buffer after a pause of more than 600 ms', () => {
    let t = 0;
    const ta = createTypeahead(() => t);
    expect(ta.push('s')).toBe('s');
    t = 300;
    expect(ta.push('e')).toBe('se');
    t = 901;
    expect(ta.push('d')).toBe('d');
  });
});

describe('E then a digit', () => {
  const key = (k: string, extra: Partial<{ ctrlKey: boolean; typing: boolean; proMode: boolean }> = {}) => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    typing: false,
    proMode: false,
    ...extra,
  });

  it('assigns within 1,500 ms and disarms on anything else', () => {
    let t = 0;
    const seq = createEntitySequence(() => t);
    expect(seq.key(key('E'))).toEqual({ kind: 'armed' });
    t = 1500;
    expect(seq.key(key('3'))).toEqual({ kind: 'assign', n: 3 });
    expect(seq.key(key('3'))).toBeNull();
    seq.key(key('e'));
    expect(seq.key(key('x'))).toEqual({ kind: 'disarmed' });
    seq.key(key('e'));
    t = 3001;
    expect(seq.key(key('2'))).toEqual({ kind: 'disarmed' });
    expect(seq.key(key('0'))).toBeNull();
  });

  it('is off while typing, in the waveform professional mode and with Ctrl', () => {
    const seq = createEntitySequence(() => 0);
    expect(seq.key(key('e', { typing: true }))).toBeNull();
    expect(seq.key(key('e', { proMode: true }))).toBeNull();
    expect(seq.key(key('e', { ctrlKey: true }))).toBeNull();
    expect(seq.key(key('1'))).toBeNull();
  });
});
