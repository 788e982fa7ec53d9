import { describe, expect, it } from 'vitest';
import { axisScore, diversityScore } from './LearnerModel';

describe('the learner model', () => {
  it.each([
    [{ diversity: { mtld: 42.6, trend: -1.5, days: 30 } }, 43],
    [{ vocab: null, diversity: null }, null],
    [{ diversity: { mtld: null } }, null],
    [{ diversity: { mtld: 'x' } }, null],
    [null, null],
  ])('reads the vocabulary diversity of %j as %j', (signals, want) => {
    expect(diversityScore(signals)).toBe(want);
  });

  it('reads an axis score only when it is a finite number', () => {
    expect(axisScore({ listening: { score: 71.2 } }, 'listening')).toBe(71.2);
    expect(axisScore({ listening: { score: null } }, 'listening')).toBeNull();
    expect(axisScore({}, 'prosody')).toBeNull();
  });
});
