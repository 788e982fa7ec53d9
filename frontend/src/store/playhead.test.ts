import { describe, expect, it } from 'vitest';
import { isTrueReading, playheadOf } from './playhead';

describe('readings of the playhead', () => {
  it.each([
    ['within the clip', 6.66, 12, true],
    ['at its start', 0, 12, true],
    ['at its end', 12, 12, true],
    ['far past the end', 6659894385.118276, 12, false],
    ['just past the end', 12.001, 12, false],
    ['below 0', -0.01, 12, false],
    ['not a number', NaN, 12, false],
    ['infinite', Infinity, 12, false],
    ['before the duration is known', 3, NaN, true],
    ['not a number before the duration is known', NaN, NaN, false],
    ['in a stream without an end', 5000, Infinity, true],
  ])('%s (%s s of %s s): true %s', (_, t, duration, want) => {
    expect(isTrueReading(t, duration)).toBe(want);
  });

  it('keeps the last true reading when the element answers an untrue one, or there is none', () => {
    expect(playheadOf({ currentTime: 4.2, duration: 12 }, 1)).toBe(4.2);
    expect(playheadOf({ currentTime: 6659894385, duration: 12 }, 6.66)).toBe(6.66);
    expect(playheadOf({ currentTime: 0, duration: 12 }, 6.66)).toBe(0);
    expect(playheadOf(null, 2)).toBe(2);
  });
});
