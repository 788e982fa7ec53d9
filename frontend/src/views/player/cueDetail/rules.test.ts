import { describe, expect, it } from 'vitest';
import { highlightSegments, newHighlight, parseHighlights } from '../../../shared/highlights';
import { attemptTime, checkDetailTimes, latestTakePath, paintRange, paintableRange, speakerField, takeScore } from './rules';
import { attemptRecord } from '../../../test/records';

it.each([
  ['1.5', '2.25', { ok: true, start: 1.5, end: 2.25 }],
  ['0', '0.2', { ok: true, start: 0, end: 0.2 }],
  ['2', '2', { ok: false, key: 'cd_end_before_start' }],
  ['3', '1', { ok: false, key: 'cd_end_before_start' }],
  ['-1', '1', { ok: false, key: 'cd_end_before_start' }],
  ['a', '1', { ok: false, key: 'cd_end_before_start' }],
])('the times %j to %j save as %j', (start, end, want) => expect(checkDetailTimes(start, end)).toEqual(want));

describe('the speaker a line shows', () => {
  const entities = [
    { id: 'e_18f61a', name: 'Ann' },
    { id: 'e_2', name: '' },
  ];
  it.each([
    ['linked by its speaker', { speaker: 'e_18f61a', entity_id: 'e_18f61a' }, { text: 'Ann', missing: false }],
    ['linked by its entity alone', { speaker: null, entity_id: 'e_18f61a' }, { text: 'Ann', missing: false }],
    ['a plain label', { speaker: 'Narrator', entity_id: null }, { text: 'Narrator', missing: false }],
    ['no speaker', { speaker: null, entity_id: null }, { text: '', missing: false }],
    // The id is never shown: a speaker the item no longer has, or one without a name.
    ['linked to a speaker that is gone', { speaker: 'e_gone', entity_id: 'e_gone' }, { text: '', missing: true }],
    ['an entity alone that is gone', { speaker: '', entity_id: 'e_gone' }, { text: '', missing: true }],
    ['linked to a speaker without a name', { speaker: 'e_2', entity_id: 'e_2' }, { text: '', missing: true }],
  ])('%s', (_what, cue, want) => expect(speakerField(cue, entities)).toEqual(want));
});

describe('the part of a selection that is painted', () => {
  it.each([
    ['the cat sat', 4, 7, { start: 4, end: 7 }],
    ['the cat sat', 3, 8, { start: 4, end: 7 }],
    ['the cat sat', 7, 4, { start: 4, end: 7 }],
    ['the cat sat', 3, 4, null],
    ['the cat sat', 5, 5, null],
    ['the cat sat', -3, 40, { start: 0, end: 11 }],
  ])('in %j, [%i, %i) paints %j', (text, a, b, want) => expect(paintableRange(text, a, b)).toEqual(want));
});

describe('painting a range of the line', () => {
  const text = 'the cat and the cat sat';
  const yellow = '#fde047';
  const green = '#86efac';
  const red = '#dc2626';
  // The line as its coloured segments: [text, background, text colour].
  const drawn = (list: ReturnType<typeof paintRange>) =>
    highlightSegments(text, list)
      .filter((s) => s.highlight)
      .map((s) => [s.text, s.highlight?.color ?? '', s.highlight?.textColor ?? '']);

  it('highlights plain characters as one new highlight that reads back from its stored form', () => {
    const list = paintRange(text, [], 16, 19, { color: yellow });
    expect(list).toEqual([newHighlight(text, 16, 19, { color: yellow })]);
    expect(parseHighlights(JSON.stringify(list))).toEqual(list);
    expect(drawn(list)).toEqual([['cat', yellow, '']]);
  });

  it('cuts a highlight at the range, keeps the parts outside and joins pieces of one colour', () => {
    const base = [newHighlight(text, 4, 15, { color: yellow })]; // "cat and the"
    expect(drawn(paintRange(text, base, 8, 11, { color: green }))).toEqual([
      ['cat ', yellow, ''],
      ['and', green, ''],
      [' the', yellow, ''],
    ]);
    // Over the edge of the highlight and on into plain text: one yellow stroke.
    expect(drawn(paintRange(text, base, 12, 19, { color: yellow }))).toEqual([['cat and the cat', yellow, '']]);
  });

  it('sets a text colour beside a background, and clearing one keeps the other', () => {
    const base = [newHighlight(text, 0, 7, { color: yellow })]; // "the cat"
    const both = paintRange(text, base, 4, 11, { textColor: red });
    expect(drawn(both)).toEqual([
      ['the ', yellow, ''],
      ['cat', yellow, red],
      [' and', '', red],
    ]);
    expect(drawn(paintRange(text, both, 0, 11, { color: null }))).toEqual([['cat and', '', red]]);
    expect(drawn(paintRange(text, both, 0, 11, { textColor: null }))).toEqual([['the cat', yellow, '']]);
    expect(paintRange(text, paintRange(text, both, 0, 23, { color: null }), 0, 23, { textColor: null })).toEqual([]);
  });

  it('leaves highlights the range does not touch, and those it cannot place, as they were stored', () => {
    const far = { ...newHighlight(text, 20, 23, { textColor: red }), prefix: 'something else ' };
    const lost = { exact: 'dog', prefix: '', suffix: '', color: green };
    const list = paintRange(text, [far, lost], 0, 3, { color: yellow });
    expect(list).toContainEqual(far);
    expect(list).toContainEqual(lost);
    expect(drawn(list)).toEqual([
      ['the', yellow, ''],
      ['sat', '', red],
    ]);
  });

  it('paints the second of two equal words where the range lies', () => {
    expect(drawn(paintRange(text, [], 16, 19, { color: yellow }))).toEqual([['cat', yellow, '']]);
    const list = paintRange(text, [], 16, 19, { color: yellow });
    expect(highlightSegments(text, list).map((s) => s.text)).toEqual(['the cat and the ', 'cat', ' sat']);
  });
});

describe('how a take and an attempt are shown', () => {
  it.each([
    [{ accuracy_score: 81.6, fluency_score: 70, completeness_score: null }, { kind: 'parts', accuracy: '82', fluency: '70', completeness: '–' }],
    [{ composite_score: 64.4, pron_score: 90 }, { kind: 'score', score: 64 }],
    [{ pron_score: 90.5 }, { kind: 'score', score: 91 }],
    [{}, { kind: 'none' }],
  ])('%j shows as %j', (scores, want) => expect(takeScore(attemptRecord(scores))).toEqual(want));

  it('takes the newest take\'s recording when it has one', () => {
    expect(latestTakePath([{ audio_path: '/r/b.wav' }, { audio_path: '/r/a.wav' }])).toBe('/r/b.wav');
    expect(latestTakePath([{ audio_path: null }, { audio_path: '/r/a.wav' }])).toBeNull();
    expect(latestTakePath([])).toBeNull();
    expect(latestTakePath('nope')).toBeNull();
  });

  it('gives no time for a missing stamp', () => {
    expect(attemptTime(undefined)).toBe('');
    expect(attemptTime(0)).toBe('');
    expect(attemptTime(Date.UTC(2026, 0, 2, 3, 4), 'en-GB')).toMatch(/2026/);
  });
});
