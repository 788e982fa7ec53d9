import { describe, expect, it } from 'vitest';
import { NO_FILTERS } from '../../../store/slices/study';
import {
  activeFilterCount,
  browsePage,
  cardKinds,
  cardsTsv,
  deckNameOf,
  filterOptions,
  filterRows,
  keptSelection,
  readBrowseRow,
  readPageSize,
  readSentenceRow,
  splitByKind,
  tsvField,
  tsvTags,
  type BrowseRow,
} from './browse';

const row = (o: Record<string, unknown>): BrowseRow => readBrowseRow({ cardId: o.targetWord, tags: [], ...o }) as BrowseRow;

describe('browser filters', () => {
  const rows = [
    row({ targetWord: 'running', sentence: 'She was running late.' }),
    // Rated, yet its review time was never kept: the stored state still tells where it is.
    row({ targetWord: 'ephemeral', sentence: 'Fame is ephemeral.', learningState: 'Learning' }),
    row({ targetWord: 'rung', sentence: 'A ladder.', lastReviewMs: 5, learningState: 'Review', suspendedAt: 9 }),
    row({ targetWord: 'ladder', sentence: 'Up the ladder.', lastReviewMs: 5, learningState: 'Relearning' }),
    row({ targetWord: 'odd', sentence: 'An odd state.', learningState: 'Graduated' }),
  ];
  it.each([
    ['', null, ['running', 'ephemeral', 'rung', 'ladder', 'odd'], { new: 2, learning: 1, relearning: 1, suspended: 1 }],
    ['run', null, ['running', 'rung'], { new: 1, suspended: 1 }],
    ['run', 'suspended', ['rung'], { new: 1, suspended: 1 }],
    ['', 'learning', ['ephemeral'], { new: 2, learning: 1, relearning: 1, suspended: 1 }],
    ['FAME', null, ['ephemeral'], { learning: 1 }],
  ] as const)('%j with status %s', (q, status, words, counts) => {
    const r = filterRows(rows, q, { ...NO_FILTERS, status });
    expect(r.shown.map((x) => x.word)).toEqual(words);
    expect(Object.fromEntries(r.counts.status)).toEqual(counts);
  });

  // Each filter counts its values among the rows the other filters let through, so a count is
  // what choosing that value would show.
  const cards = [
    row({ targetWord: 'a', deckId: 'd1', lang: 'en', tags: ['verb', 'b1'], analysisState: 'proposed', cardTypeId: 't1' }),
    row({ targetWord: 'b', deckId: 'd1', tags: ['verb'], analysisState: 'failed', cardTypeId: 't2' }),
    row({ targetWord: 'c', deckId: 'd2', lang: 'en', analysisState: 'pending', cardTypeId: 't1' }),
    row({ targetWord: 'd', lang: 'de', analysisState: 'confirmed', cardTypeId: 't1' }),
  ];
  it.each([
    [{}, ['a', 'b', 'c', 'd'], { deck: { d1: 2, d2: 1, '': 1 }, lang: { en: 2, '': 1, de: 1 }, analysis: { review: 1, failed: 1, none: 1 }, tag: { verb: 2, b1: 1 } }],
    [{ deck: 'd1' }, ['a', 'b'], { deck: { d1: 2, d2: 1, '': 1 }, lang: { en: 1, '': 1 }, analysis: { review: 1, failed: 1 }, tag: { verb: 2, b1: 1 } }],
    [{ lang: '' }, ['b'], { deck: { d1: 1 }, lang: { en: 2, '': 1, de: 1 }, analysis: { failed: 1 }, tag: { verb: 1 } }],
    [{ analysis: 'none' }, ['c'], { deck: { d2: 1 }, lang: { en: 1 }, analysis: { review: 1, failed: 1, none: 1 }, tag: {} }],
    [{ deck: 'd1', tag: 'b1' }, ['a'], { deck: { d1: 1 }, lang: { en: 1 }, analysis: { review: 1 }, tag: { verb: 2, b1: 1 } }],
    [{ cardType: 't1', lang: 'en' }, ['a', 'c'], { deck: { d1: 1, d2: 1 }, lang: { en: 2, de: 1 }, analysis: { review: 1, none: 1 }, tag: { verb: 1, b1: 1 } }],
  ] as const)('filters %j', (chosen, words, counts) => {
    const filters = { ...NO_FILTERS, ...chosen };
    const r = filterRows(cards, '', filters);
    expect(r.shown.map((x) => x.word)).toEqual(words);
    for (const [kind, want] of Object.entries(counts)) expect(Object.fromEntries(r.counts[kind as 'deck'])).toEqual(want);
    expect(activeFilterCount(filters)).toBe(Object.keys(chosen).length);
  });

  it('sentence cards share the search, status, deck and tag filters but not those of word cards', () => {
    const line = readSentenceRow({ cardId: 's1', text: 'She was running late.', deckId: 'd1', tags: ['verb'], lastReviewMs: 3, learningState: 'Review' }) as BrowseRow;
    expect(line.status).toBe('review');
    const all = [...cards, line];
    expect(filterRows(all, 'running', NO_FILTERS).shown).toEqual([line]);
    expect(filterRows(all, '', { ...NO_FILTERS, deck: 'd1', tag: 'verb' }).shown.map((r) => r.cardId)).toEqual(['a', 'b', 's1']);
    const byLang = filterRows(all, '', { ...NO_FILTERS, lang: '' });
    expect(byLang.shown.map((r) => r.cardId)).toEqual(['b']);
    expect(byLang.counts.status.get('review') ?? 0).toBe(0);
    expect(filterRows(all, '', NO_FILTERS).counts.analysis.get('none')).toBe(1);
    // The export holds word cards only.
    expect(cardsTsv([line]).split('\n').filter(Boolean)).toHaveLength(4);
  });

  it.each([
    [null, 20],
    ['50', 50],
    ['100', 100],
    ['7', 20],
    ['junk', 20],
  ])('stored page size %j reads %d', (stored, size) => {
    expect(readPageSize({ getItem: () => stored, setItem: () => undefined, removeItem: () => undefined } as never)).toBe(size);
  });
});

describe('card export', () => {
  it('escapes markup before line breaks become <br> and tabs spaces', () => {
    expect(tsvField('a < b')).toBe('a &lt; b');
    expect(tsvField('x\ty\nz\r\nw')).toBe('x y<br>z<br>w');
    expect(tsvField('<b>&')).toBe('&lt;b&gt;&amp;');
    expect(tsvTags([' phrasal verb ', 'b', '  '])).toBe('phrasal_verb b');
  });

  it('writes the header and one line per card, the surface form only beside a citation form', () => {
    const text = cardsTsv([
      row({ targetWord: 'running', sentence: 'She was\nrunning late.', deckName: 'Verbs', tags: ['a b'], citation: 'run', surfaceForm: 'running' }),
      row({ targetWord: 'ephemeral', sentence: 'Fame is ephemeral.', surfaceForm: 'ephemeral' }),
    ]);
    const lines = text.split('\n');
    expect(lines.pop()).toBe('');
    expect(lines.slice(0, 4)).toEqual(['#separator:tab', '#html:true', '#deck column:5', '#tags column:6']);
    expect(lines[4].split('\t')).toEqual(['running', 'She was<br>running late.', '', '', 'Verbs', 'a_b', 'run', 'running']);
    expect(lines[5].split('\t')).toEqual(['ephemeral', 'Fame is ephemeral.', '', '', '', '', '', '']);
    expect(lines).toHaveLength(6);
  });
});

describe('what the browser shows and acts on', () => {
  const words = ['a', 'b', 'c', 'd', 'e'].map((w) => row({ targetWord: w, sentence: `${w}.`, deckId: w < 'c' ? 'd1' : '', deckName: w < 'c' ? 'Old name' : '' }));
  const line = readSentenceRow({ cardId: 's1', text: 'A line.', deckId: 'd2', deckName: 'Lines' }) as BrowseRow;
  const all = [...words, line];

  it.each<[string, string, number, number, string[], number, number]>([
    ['the first page', '', 0, 2, ['a', 'b'], 0, 3],
    ['a page within', '', 1, 2, ['c', 'd'], 1, 3],
    ['a page past the end shows the last', '', 9, 2, ['e'], 2, 3],
    ['a search that leaves fewer pages goes back to the last', 'a', 2, 2, ['a'], 0, 1],
    ['no rows still make one page', 'zzz', 0, 20, [], 0, 1],
  ])('%s', (_what, query, page, size, shown, at, pages) => {
    const p = browsePage(words, query, NO_FILTERS, page, size);
    expect([p.pageRows.map((r) => r.word), p.at, p.pages]).toEqual([shown, at, pages]);
  });

  it('offers each counted value by its name, and the chosen one even when no row has it', () => {
    const { counts } = filterRows(all, '', NO_FILTERS);
    const names: Record<string, string> = { d1: 'Zeta', d2: 'Alpha', '': '(none)', gone: 'Gone' };
    expect(filterOptions(counts, 'deck', null, (v) => names[v])).toEqual([
      ['', '(none)'],
      ['d2', 'Alpha'],
      ['d1', 'Zeta'],
    ]);
    expect(filterOptions(counts, 'deck', 'gone', (v) => names[v]).map(([v]) => v)).toContain('gone');
  });

  it.each([
    ['the deck list’s name', 'd1', [{ id: 'd1', name: 'Verbs' }], 'Verbs'],
    ['a card’s deck name when the list lacks it', 'd1', [], 'Old name'],
    ['the id when nothing names it', 'd9', [], 'd9'],
  ])('a deck shows %s', (_what, id, decks, want) => expect(deckNameOf(id, decks, all)).toBe(want));

  it('sends word and sentence cards to their own commands, and cards no longer listed as words', () => {
    expect(splitByKind(['s1', 'a', 'gone'], cardKinds(all))).toEqual({ words: ['a', 'gone'], sentences: ['s1'] });
  });

  it.each<[string, string[], string[] | null]>([
    ['keeps a selection whose cards are all there', ['a', 's1'], null],
    ['drops the cards that are gone', ['a', 'gone', 's1'], ['a', 's1']],
  ])('%s', (_what, selected, want) => expect(keptSelection(selected, all)).toEqual(want));
});
