import { describe, expect, it } from 'vitest';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import { candidateWords, matchUtterance, normaliseWords, numberWords, wordDiff } from './shadowMatch';

const cue = (id: number, start: number, end: number, text: string): Cue => cueLine(id, start, end, text);

describe('word normalisation', () => {
  it.each([
    ['Curly ’ apostrophes: I’m here', ['curly', 'apostrophes', 'i', 'am', 'here']],
    ["We're gonna win, okay?", ['we', 'are', 'going', 'to', 'win', 'ok']],
    ["'Cause I dunno", ['because', 'i', 'do', 'not', 'know']],
    ['well-known — fact', ['well', 'known', 'fact']],
    ['50% off', ['fifty', 'percent', 'off']],
    ['Café', ['café']],
  ])('%s', (text, want) => expect(normaliseWords(text)).toEqual(want));

  it.each([
    ['7', 'seven'],
    ['13', 'thirteen'],
    ['40', 'forty'],
    ['42', 'forty two'],
    ['105', 'one hundred five'],
    ['999', 'nine hundred ninety nine'],
    ['1066', 'one thousand sixty six'],
    ['1900', 'nineteen hundred'],
    ['1905', 'nineteen oh five'],
    ['1984', 'nineteen eighty four'],
    ['2000', 'two thousand'],
    ['2007', 'two thousand seven'],
    ['2010', 'twenty ten'],
    ['2099', 'twenty ninety nine'],
    ['2100', 'two thousand one hundred'],
  ])('%s reads "%s"', (digits, want) => expect(numberWords(digits).join(' ')).toBe(want));

  it('longer numbers stay digits', () => expect(normaliseWords('12345')).toEqual(['12345']));
});

describe('reference words near the playhead', () => {
  it('takes lines starting within the window and not long over, skipping empty ones', () => {
    const cues = [
      cue(1, 0, 2, 'too old'), // ended 15 s or more before 30 s
      cue(2, 10, 16, 'still near'),
      cue(3, 25, 27, ' '),
      cue(4, 44, 46, 'just inside'),
      cue(5, 45, 47, 'too late'), // starts 15 s after
    ];
    expect(candidateWords(cues, 30).map((w) => `${w.cueId}:${w.word}`)).toEqual(['2:still', '2:near', '4:just', '4:inside']);
  });
});

describe('word diff', () => {
  it('marks correct, wrong, missing, extra, fillers and retries', () => {
    const d = wordDiff(['the', 'cat', 'sat', 'down'], ['um', 'the', 'the', 'bat', 'sat', 'now', 'down', 'ok']);
    expect(d.ref.map((r) => r.status)).toEqual(['correct', 'wrong', 'correct', 'correct']);
    expect(d.utt.map((u) => u.status)).toEqual(['filler', 'correct', 'retry', 'wrong', 'correct', 'extra', 'correct', 'extra']);
    expect(wordDiff(['a', 'b', 'c'], ['a', 'c']).ref.map((r) => r.status)).toEqual(['correct', 'missing', 'correct']);
  });
});

describe('matching an utterance', () => {
  const cues = [
    cue(1, 0, 3, 'Good morning everyone'),
    cue(2, 4, 8, 'Today we are going to learn about the weather'),
    cue(3, 9, 12, 'It is sunny outside'),
  ];

  it('finds the line and scores it against the words said', () => {
    const m = matchUtterance("today we're gonna learn about the weather", cues, 8.5);
    expect(m).toMatchObject({ cueId: 2, accuracy: 100 });
  });

  it('a partial take is scored against the longer side, without the words never reached', () => {
    // "about the weather" said, the leading words of the line are trimmed: 3 of 3.
    expect(matchUtterance('about the weather', cues, 8.5)).toMatchObject({ cueId: 2, accuracy: 100 });
    // 2 of 4 words right: 0.5.
    expect(matchUtterance('it is rainy inside', cues, 12)).toMatchObject({ cueId: 3, accuracy: 50 });
  });

  it('a span across two lines belongs to the one giving it more words', () => {
    expect(matchUtterance('the weather it is sunny outside', cues, 12)?.cueId).toBe(3);
  });

  it.each([
    ['one word', 'weather'],
    ['fillers only', 'um uh hmm weather'],
    ['nothing alike', 'purple elephants dance loudly tonight'],
  ])('records nothing for %s', (_what, text) => expect(matchUtterance(text, cues, 8.5)).toBeNull());

  it('records nothing below a similarity of 0.35', () => {
    // 1 of 4 words.
    expect(matchUtterance('sunny skies are blue', cues, 12)).toBeNull();
  });
});
