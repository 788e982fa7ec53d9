// The Vocabulary tab's rules: "My cards" statuses, read from the card list as the back end writes
// it, and the rules of its language-model tools.
import { describe, expect, it } from 'vitest';
import {
  analysisBadge,
  batchLine,
  cardStatus,
  chosenText,
  exampleConfirm,
  findInLine,
  lineWords,
  markColours,
  newerStatus,
  nonwordLemmas,
  nonwordPicks,
  tapWord,
  type BatchStatus,
} from './rules';

const DAY = 86_400_000;
const now = 100 * DAY;

describe('card status in My cards', () => {
  it.each([
    [{ cardId: 'a', targetWord: 'x', lastReviewMs: null }, { key: 'voc_status_new' }],
    [{ cardId: 'a', targetWord: 'x', lastReviewMs: now - 3 * DAY, intervalDays: 2 }, { key: 'voc_status_due' }],
    [{ cardId: 'a', targetWord: 'x', lastReviewMs: now - DAY / 2, intervalDays: 3 }, { key: 'voc_status_days', days: 3 }],
  ])('%j is %j', (card, want) => {
    expect(cardStatus(card, now)).toEqual(want);
  });
});

describe('non-word clean-up', () => {
  const list = [
    { lemma: 'Gatsby', pos: 'PROPN' },
    { lemma: 'run', pos: 'VERB' },
    { lemma: 'run', pos: 'NOUN' },
    { lemma: 'uh', pos: 'INTJ' },
  ];
  it('sends each lemma once and keeps only listed picks, every part of speech of a lemma', () => {
    expect(nonwordLemmas(list)).toEqual(['Gatsby', 'run', 'uh']);
    expect(nonwordPicks(list, ['gatsby', 'run', 'invented', 7])).toEqual([list[0], list[1], list[2]]);
    expect(nonwordPicks(list, 'not a list')).toEqual([]);
  });
});

const st = (done: number, failed: number, running: boolean, extra: Partial<BatchStatus> = {}): BatchStatus => ({ mediaId: 1, total: 10, done, failed, running, ...extra });

describe('example-sentence batch', () => {
  it('keeps the report with more finished cards, and the ending one on a tie', () => {
    expect(newerStatus(st(4, 1, true), st(3, 0, true))).toEqual(st(4, 1, true));
    expect(newerStatus(st(3, 0, true), st(4, 0, true))).toEqual(st(4, 0, true));
    expect(newerStatus(st(10, 0, false), st(10, 0, true))).toEqual(st(10, 0, false));
    expect(newerStatus(st(10, 0, true), st(10, 0, false))).toEqual(st(10, 0, false));
    expect(newerStatus(null, st(1, 0, true))).toEqual(st(1, 0, true));
  });

  it.each([
    [5, 'openai', null],
    [6, 'local', { key: 'va_examples_confirm_local', vars: { n: 6, calls: 6 }, count: 6 }],
    [6, 'anthropic', { key: 'va_examples_confirm_cloud', vars: { n: 6, calls: 6, p: 'Claude' }, count: 6 }],
    [12, 'openai', { key: 'va_examples_confirm_cloud', vars: { n: 12, calls: 12, p: 'OpenAI' }, count: 12 }],
  ])('%i cards with %s ask %j', (n, provider, want) => {
    expect(exampleConfirm(n, provider)).toEqual(want);
  });

  it.each([
    [st(3, 1, true), 'va_examples_progress', { done: 4, total: 10 }, undefined],
    [st(10, 0, false), 'va_examples_done', { done: 10 }, 10],
    [st(8, 2, false), 'va_examples_done_failed', { done: 8, failed: 2 }, 8],
    [st(2, 3, false, { error: 'no key' }), 'va_examples_stopped', { done: 2, total: 10, error: 'no key' }, 10],
  ])('%j reads %s', (s, key, vars, count) => {
    expect(batchLine(s)).toEqual({ key, vars, count });
  });
});

describe('word card from a line', () => {
  const line = 'Well, I’m going to pick-up "the" car.';
  const words = lineWords(line);

  it('splits a line into tappable words without punctuation', () => {
    expect(words.map((w) => w.text)).toEqual(['Well', 'I’m', 'going', 'to', 'pick-up', 'the', 'car']);
  });

  it('makes a phrase of two adjacent words only', () => {
    let chosen = tapWord([], 2);
    expect(chosen).toEqual([2]);
    chosen = tapWord(chosen, 3);
    expect(chosenText(line, words, chosen)).toBe('going to');
    expect(tapWord([2], 1)).toEqual([1, 2]);
    expect(tapWord([2], 4)).toEqual([4]);
    expect(tapWord([2, 3], 4)).toEqual([4]);
    expect(tapWord([2], 2)).toEqual([]);
    expect(chosenText(line, words, tapWord([5], 6))).toBe('the" car');
  });

  it.each([
    ['going  TO', { start: 10, end: 18 }],
    ['car', { start: 33, end: 36 }],
    ['he', null],
    ['cars', null],
    ['   ', null],
    ['pick-up', { start: 19, end: 26 }],
  ])('finds %j in the line at %j', (target, at) => {
    expect(findInLine(line, target)).toEqual(at);
  });

  it('reads the mark colours, falling back to the default', () => {
    expect(markColours('{"color":"#AABBCC","textColor":"#000000"}')).toEqual({ color: '#aabbcc', textColor: '#000000' });
    expect(markColours('{"color":"red","textColor":"#000000"}')).toEqual({ color: '#fde047', textColor: '#101010' });
    expect(markColours('nope')).toEqual({ color: '#fde047', textColor: '#101010' });
    expect(markColours(null)).toEqual({ color: '#fde047', textColor: '#101010' });
  });

  it.each([
    ['pending', 'va_analysis_pending'],
    ['proposed', 'va_analysis_review'],
    ['failed', 'va_analysis_failed'],
    ['confirmed', null],
    ['none', null],
  ])('analysis state %s shows %s', (state, key) => {
    expect(analysisBadge(state)).toBe(key);
  });
});
