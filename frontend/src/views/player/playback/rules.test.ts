import { describe, expect, it } from 'vitest';
import { cueAt } from '../../../store/cues';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import {
  autoPauseStep,
  loopStep,
  mediaKeyTarget,
  newAutoPauseState,
} from './rules';

const cue = (id: number, start: number, end: number, text = `line ${id}`): Cue => cueLine(id, start, end, text);

describe('auto-pause engine', () => {
  const cues = [cue(1, 0, 1), cue(2, 1, 2), cue(3, 3, 4)];
  const run = (times: number[], o: { latency?: number; stopsOn?: (c: Cue) => boolean } = {}) => {
    const st = newAutoPauseState();
    return times.filter((t) =>
      autoPauseStep(st, { cues, t, cueIndexAt: (x) => cueAt(cues, x), latency: o.latency ?? 0, stopsOn: o.stopsOn }),
    );
  };

  it('pauses once at the end of each cue, also between touching cues', () => {
    expect(run([0.2, 0.9, 1.0, 1.01, 1.5, 2.0, 2.01, 2.5, 3.1, 4.0, 4.1])).toEqual([1.0, 2.0, 4.0]);
  });
  it('waits for the output latency but never into the next cue', () => {
    expect(run([3.5, 4.0, 4.1, 4.2], { latency: 0.15 })).toEqual([4.2]);
    expect(run([1.5, 2.0, 2.3, 2.96], { latency: 2 })).toEqual([2.96]);
  });
  it('treats a jump as a seek and does not pause for it', () => {
    expect(run([0.5, 3.2, 3.3])).toEqual([]);
    expect(run([3.5, 0.5, 0.9, 1.0])).toEqual([1.0]);
  });
  it('with hidden lines stops only on them', () => {
    expect(run([0.5, 1.0, 1.5, 2.0], { stopsOn: (c) => c.id === 2 })).toEqual([2.0]);
  });
});

describe('loop engine', () => {
  it.each([
    [1.9, cue(1, 1, 2), null, { kind: 'none' }],
    [2.0, cue(1, 1, 2), null, { kind: 'jump', to: 1 }],
    [5.0, cue(1, 1, 2), { start: 4, end: 5 }, { kind: 'jump', to: 4 }],
    [2.0, cue(1, 1, 2), { start: 0, end: 5 }, { kind: 'none' }],
    [1.0, cue(1, 1, 1), null, { kind: 'cancel' }],
    [9.0, null, null, { kind: 'none' }],
  ])('at %d', (t, looped, range, want) => expect(loopStep(t, looped, range)).toEqual(want));
});

describe('media keys', () => {
  const cues = [cue(1, 1, 2), cue(2, 5, 6)];
  const target = (action: string, seconds: number | undefined, now: number) =>
    mediaKeyTarget(action, seconds, now, cues, (t) => (t < 5 ? 1 : -1), (t) => (t > 5 ? 0 : -1));
  it.each([
    ['seek_by', -10, 3, 0],
    ['seek_by', 4, 3, 7],
    ['set_position', -2, 3, 0],
    ['set_position', 12.5, 3, 12.5],
    ['next', undefined, 3, 5],
    ['previous', undefined, 5.5, 1],
    ['next', undefined, 5.5, null],
    ['toggle', undefined, 3, null],
  ])('%s %s at %d goes to %s', (action, secs, now, want) => expect(target(action, secs, now)).toBe(want));
});
