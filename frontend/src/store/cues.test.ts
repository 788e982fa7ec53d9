import { describe, expect, it } from 'vitest';
import { cueAt, nextCue, previousCue } from './cues';

const cues = [
  { start_time: 0, end_time: 2 },
  { start_time: 3, end_time: 5 },
  { start_time: 5, end_time: 8 },
];

describe('cue lookups', () => {
  it.each([
    [-1, -1],
    [0, 0],
    [1.99, 0],
    [2, -1], // the gap after a cue's end
    [2.5, -1],
    [3, 1],
    [5, 2], // back-to-back cues: the later one owns the shared instant
    [8, -1],
  ])('cueAt(%f) = %i', (t, want) => expect(cueAt(cues, t)).toBe(want));

  it.each([
    [-5, 0],
    [0, 1],
    [2.96, 2], // within the look-ahead of cue 1's start
    [2.9, 1],
    [5, -1],
  ])('nextCue(%f) = %i', (t, want) => expect(nextCue(cues, t)).toBe(want));

  it.each([
    [-1, -1],
    [1.0, -1], // exactly 1 s into the first cue: there is nothing before it
    [1.01, 0], // more than 1 s played: restart the first cue
    [3.0 + 1.0, 0], // exactly 1 s into cue 1 still goes back to cue 0
    [3.0 + 1.01, 1], // more than 1 s played: restart cue 1
    [2.96, 0], // look-ahead puts the time in cue 1, which has barely begun
    [0.5, -1],
  ])('previousCue(%f) = %i', (t, want) => expect(previousCue(cues, t)).toBe(want));

  it('works on an empty list', () => {
    expect(cueAt([], 1)).toBe(-1);
    expect(nextCue([], 1)).toBe(-1);
    expect(previousCue([], 1)).toBe(-1);
  });
});
