import { describe, expect, it } from 'vitest';
import { EnterGate, readAssessment, readDictationCheck, readShadowComparison, suggestedRating, takeComposite } from './dictation';

const tok = (ref: string | null, typed: string | null, status: string) => ({ ref, typed, status });

describe('dictation check and the suggested rating', () => {
  it.each([
    [
      'one wrong order',
      { accuracyScore: 33.333, tokens: [tok('one', 'one', 'correct'), tok('two', 'three', 'wrong'), tok('three', 'two', 'wrong')], suggestedRating: 'Again' },
      ['correct', 'wrong', 'wrong'],
      33,
      'Again',
    ],
    [
      'a missing and an extra word',
      { accuracyScore: 50, tokens: [tok('one', 'one', 'correct'), tok('two', null, 'missing'), tok(null, 'four', 'extra')], suggestedRating: 'Again' },
      ['correct', 'missing', 'extra'],
      50,
      'Again',
    ],
    ['all right', { accuracyScore: 100, tokens: [tok('hi', 'hi', 'correct')], suggestedRating: 'Easy' }, ['correct'], 100, 'Easy'],
    // An unknown status or rating is not shown as if it were one.
    ['odd answer', { accuracyScore: 'x', tokens: [tok('a', 'a', 'Sideways'), 7], suggestedRating: 'Brilliant' }, [], 0, null],
  ])('%s', (_name, answer, statuses, accuracy, rating) => {
    const check = readDictationCheck(answer);
    expect(check?.tokens.map((t) => t.status)).toEqual(statuses);
    expect(check?.accuracy).toBe(accuracy);
    expect(suggestedRating({ dictation: check }, true)).toBe(rating);
    // Turned off, nothing is suggested whatever the back end says.
    expect(suggestedRating({ dictation: check }, false)).toBeNull();
  });

  it('a shadowing take suggests what its assessment says; without one there is no suggestion', () => {
    const assessment = readAssessment({ pronScore: 92, accuracyScore: 90, fluencyScore: null, completenessScore: 100, prosodyScore: null, status: 'Success', suggestedRating: 'Good' });
    expect(suggestedRating({ assessment }, true)).toBe('Good');
    expect(suggestedRating({ assessment: null, dictation: null }, true)).toBeNull();
  });

  it('the composite takes the parts that were scored', () => {
    const comparison = readShadowComparison({ pitch: { similarity: 80, reference: [], user: [] }, timing: 50 });
    expect(comparison).toEqual({ pitch: 80, timing: 50 });
    // Only the comparison: pitch 0.2 and timing 0.1 of weight, scaled to one.
    expect(takeComposite(null, comparison)).toEqual({ score: 70, kind: 'partial' });
    const assessment = readAssessment({ accuracyScore: 100, fluencyScore: 100, completenessScore: 100, prosodyScore: 100 });
    expect(takeComposite(assessment, comparison)).toEqual({ score: 91, kind: 'full' });
    expect(takeComposite(null, null)).toBeNull();
  });
});

describe('Enter for the suggested rating', () => {
  const down = (g: EnterGate, repeat = false) => g.down({ key: 'Enter', repeat });
  it('fires on a press and release made on the back', () => {
    const g = new EnterGate();
    g.reset();
    down(g);
    expect(g.up({ key: 'Enter' })).toBe(true);
    // Once per press.
    expect(g.up({ key: 'Enter' })).toBe(false);
  });

  it('never from an Enter that revealed the card and is still held', () => {
    const g = new EnterGate();
    down(g); // the press on the front
    g.reset(); // the back shows
    down(g, true); // the key repeats while held
    expect(g.up({ key: 'Enter' })).toBe(false);
    expect(g.up({ key: 'Escape' })).toBe(false);
  });
});
