import { describe, expect, it } from 'vitest';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import {
  addMarker,
  deleteMarker,
  entityPick,
  isProEditorKey,
  newCueSpan,
  nextSpeaker,
  proCommand,
  rangeSelection,
  searchStep,
  selectionStats,
  stepMarker,
  buildLanes,
  drawnSpan,
  snapToSilence,
} from './proKeys';

const key = (k: string, mods: Partial<{ shift: boolean; alt: boolean; ctrl: boolean }> = {}) => ({
  key: k,
  shiftKey: !!mods.shift,
  altKey: !!mods.alt,
  ctrlKey: !!mods.ctrl,
  metaKey: false,
});

const cue = (id: number, a: number, b: number, text = 'x'): Cue => cueLine(id, a, b, text);

describe('editor keys', () => {
  it.each([
    [key(','), { kind: 'nudge', edge: 'start', dir: -1, shift: false, alt: false }],
    [key('>', { shift: true }), { kind: 'nudge', edge: 'end', dir: 1, shift: false, alt: false }],
    [key('.', { alt: true }), { kind: 'nudge', edge: 'start', dir: 1, shift: false, alt: true }],
    [key('s'), { kind: 'split' }],
    [key('i'), { kind: 'create' }],
    [key('I', { shift: true }), { kind: 'loop-in' }],
    [key('o'), { kind: 'loop-hint' }],
    [key('N', { shift: true }), { kind: 'prev-cue' }],
    [key('ArrowRight', { alt: true }), { kind: 'next-cue' }],
    [key(':', { shift: true }), { kind: 'prev-issue' }],
    [key('M', { shift: true }), { kind: 'marker-delete' }],
    [key('7'), { kind: 'marker-jump', n: 7 }],
    [key('?', { shift: true }), { kind: 'sheet' }],
    [key('z', { ctrl: true }), { kind: 'undo' }],
    [key('Z', { ctrl: true, shift: true }), { kind: 'redo' }],
    [key('F2'), { kind: 'edit' }],
    [key('Backspace'), { kind: 'delete' }],
    [key('0'), null],
    [key('t', { ctrl: true }), null],
    [key('ArrowRight'), null],
    [key(' '), null],
  ])('%j', (e, want) => {
    expect(proCommand(e)).toEqual(want);
  });

  it('takes the player keys it shares (m, n, i, s, [ ]) but leaves space, arrows and Ctrl+T', () => {
    for (const k of ['m', 'n', 'i', 's', '[', ']', 'e', 'g', '/']) expect(isProEditorKey(key(k))).toBe(true);
    for (const e of [key(' '), key('ArrowLeft'), key('t', { ctrl: true }), key('Escape'), key('Enter')]) expect(isProEditorKey(e)).toBe(false);
  });

  it('E then a digit or ` picks a speaker only within 1500 ms', () => {
    expect(entityPick(1000, 2500, '3')).toEqual({ n: 3 });
    expect(entityPick(1000, 2000, '`')).toEqual({ none: true });
    expect(entityPick(1000, 2501, '3')).toBeNull();
    expect(entityPick(null, 0, '3')).toBeNull();
    expect(entityPick(1000, 1100, '0')).toBeNull();
  });
});

describe('new cue at the playhead', () => {
  const cues = [cue(1, 1, 2), cue(2, 3, 4)];
  it.each([
    [2000, 12000, { startMs: 2000, endMs: 2980 }],
    [4500, 12000, { startMs: 4500, endMs: 6000 }],
    [11000, 11500, { startMs: 11000, endMs: 11500 }],
    [2890, 12000, null],
    [11450, 11500, null],
    [1500, 12000, null],
  ])('at %d ms with media %d ms', (at, media, want) => {
    expect(newCueSpan(at, cues, media)).toEqual(want);
  });
});

describe('markers', () => {
  it('adds once per place, deletes the nearest one there and steps around the playhead', () => {
    let m = addMarker([], 5000);
    m = addMarker(m, 1000);
    m = addMarker(m, 5050);
    expect(m).toEqual([1000, 5000]);
    expect(stepMarker(m, 1000, 1)).toBe(5000);
    expect(stepMarker(m, 1020, -1)).toBeNull();
    expect(stepMarker(m, 9000, -1)).toBe(5000);
    expect(deleteMarker(m, 5080)).toEqual([1000]);
    expect(deleteMarker(m, 3000)).toEqual(m);
  });
});

describe('selection', () => {
  const all = [cue(3, 7, 9, 'c'), cue(1, 1, 3, 'one two three four'), cue(2, 4, 6.5, 'Two words')];
  it('counts duration, words per minute and the gaps of one cue', () => {
    expect(selectionStats([all[2]], all)).toEqual({ count: 1, totalMs: 2500, wpm: 48, gapPrevMs: 1000, gapNextMs: 500 });
    expect(selectionStats([all[1], all[0]], all)).toEqual({ count: 2, totalMs: 4000, wpm: 75, gapPrevMs: null, gapNextMs: null });
    expect(selectionStats([], all)).toBeNull();
  });

  it('Shift-click selects in start order and search wraps around', () => {
    expect(rangeSelection(all, 3, 1)).toEqual([1, 2, 3]);
    expect(searchStep(all, 'TWO', 1, 1)?.id).toBe(2);
    expect(searchStep(all, 'two', 2, 1)?.id).toBe(1);
    expect(searchStep(all, 'two', null, -1)?.id).toBe(2);
    expect(searchStep(all, 'zzz', null, 1)).toBeNull();
  });

  it('Tab walks the speakers and then none', () => {
    expect(nextSpeaker(null, ['a', 'b'])).toBe('a');
    expect(nextSpeaker('a', ['a', 'b'])).toBe('b');
    expect(nextSpeaker('b', ['a', 'b'])).toBeNull();
    expect(nextSpeaker('gone', ['a', 'b'])).toBe('a');
    expect(nextSpeaker(null, [])).toBeNull();
  });
});

describe('lanes and drawn cues', () => {
  const cues = [{ ...cue(1, 1, 2), entity_id: 'e_a' as never }, cue(2, 3, 4), { ...cue(3, 5, 6), entity_id: 'e_gone' as never }];
  it('single keeps every cue; multi gives one lane per speaker and Unassigned for the rest', () => {
    expect(buildLanes('single', cues, [])!.map((l) => l.cues.length)).toEqual([3]);
    const multi = buildLanes('multi', cues, [{ id: 'e_a', name: 'Ann' }, { id: 'e_b', name: 'Bo' }])!;
    expect(multi.map((l) => [l.key, l.cues.map((c) => c.id)])).toEqual([['e_a', [1]], ['e_b', []], ['', [2, 3]]]);
    expect(buildLanes('multi', cues, [])).toBeNull();
  });

  it.each([
    [2500, 2000, { startMs: 2000, endMs: 2500, ok: true }],
    [2000, 2150, { startMs: 2000, endMs: 2150, ok: false }],
    [2500, 3100, { startMs: 2500, endMs: 3100, ok: false }],
  ])('drag %d → %d', (a, b, want) => {
    expect(drawnSpan(a, b, cues)).toEqual(want);
  });

  it('snaps an edge to a clearly quiet peak within 100 ms and leaves it on even sound', () => {
    // 10 ms peaks, loud except a quiet one at 1050 ms
    const loud = Array.from({ length: 200 }, (_, i) => (i === 105 ? [-0.01, 0.01] : [-0.5, 0.5])).flat();
    expect(snapToSilence(1000, new Float32Array(loud), 10)).toBe(1050);
    expect(snapToSilence(1300, new Float32Array(loud), 10)).toBe(1300);
    const even = Array.from({ length: 200 }, () => [-0.5, 0.5]).flat();
    expect(snapToSilence(1000, new Float32Array(even), 10)).toBe(1000);
  });
});
