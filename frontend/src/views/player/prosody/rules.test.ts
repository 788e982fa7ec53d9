import { describe, expect, it } from 'vitest';
import { emphasise, emphasisColour, wordsOfCue, type TimedWord } from './rules';

const word = (text: string, start: number, end: number, syllables?: unknown): TimedWord => ({
  text,
  start_time: start,
  end_time: end,
  prosody_json: syllables === undefined ? null : JSON.stringify({ syllables }),
});

describe('prosody words of a line', () => {
  it('takes the words whose midpoint is inside the line, by start', () => {
    const words = [word('late', 2900, 3300), word('b', 1500, 1700), word('a', 1000, 1200), word('early', 700, 1100)];
    // Midpoints 3100 (out), 1600, 1100, 900 (out) against the line 1.0-3.0 s.
    expect(wordsOfCue(words, { start_time: 1, end_time: 3 }).map((w) => w.text)).toEqual(['a', 'b']);
  });
});

describe('emphasis', () => {
  it('normalises the highest syllable prominence of each word within the line', () => {
    const line = emphasise([
      word('to', 0, 1, [{ text: 'to', prominence: 2 }]),
      word('morrow', 1, 2, [
        { text: 'mor', prominence: 10 },
        { text: 'row', prominence: 4 },
      ]),
      word('then', 2, 3, [{ text: 'then', prominence: 6 }]),
    ]);
    expect(line.map((w) => w.emphasis)).toEqual([0, 1, 0.5]);
    expect(line.map((w) => w.colour)).toEqual(['#8ea2c4', '#ffd24a', emphasisColour(0.5)]);
    // The mark sits at the centre of "mor" in "morrow": 1.5 of 6 letters.
    expect(line[1].markAt).toBeCloseTo(0.25);
  });

  it.each([
    ['all equal', [word('a', 0, 1, [{ text: 'a', prominence: 0.3 }]), word('b', 1, 2, [{ text: 'b', prominence: 0.3 }])]],
    ['none known', [word('a', 0, 1), word('b', 1, 2, 'not a list'), { ...word('c', 2, 3), prosody_json: '{broken' }]],
  ])('%s: every word is 0.5', (_what, words) => {
    const line = emphasise(words);
    expect(line.map((w) => w.emphasis)).toEqual(words.map(() => 0.5));
  });

  it('a word without known prominence in a line with others is 0.5 and has no mark', () => {
    const line = emphasise([word('a', 0, 1, [{ text: 'a', prominence: 1 }]), word('b', 1, 2, [{ text: 'b' }]), word('c', 2, 3, [{ text: 'c', prominence: 3 }])]);
    expect(line.map((w) => [w.emphasis, w.markAt])).toEqual([
      [0, 0.5],
      [0.5, null],
      [1, 0.5],
    ]);
  });
});
