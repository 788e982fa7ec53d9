import { describe, expect, it } from 'vitest';
import { cardsTsv, filterRows, readBrowseRow, readPageSize, tsvField, tsvTags, type BrowseRow } from './browse';

const row = (o: Record<string, unknown>): BrowseRow => readBrowseRow({ cardId: o.targetWord, tags: [], ...o }) as BrowseRow;

describe('browser filters', () => {
  const rows = [
    row({ targetWord: 'running', sentence: 'She was running late.' }),
    row({ targetWord: 'ephemeral', sentence: 'Fame is ephemeral.', lastReviewMs: 5 }),
    row({ targetWord: 'rung', sentence: 'A ladder.', lastReviewMs: 5, suspendedAt: 9 }),
  ];
  it.each([
    ['', null, ['running', 'ephemeral', 'rung'], { new: 1, scheduled: 1, suspended: 1 }],
    ['run', null, ['running', 'rung'], { new: 1, scheduled: 0, suspended: 1 }],
    ['run', 'suspended', ['rung'], { new: 1, scheduled: 0, suspended: 1 }],
    ['FAME', null, ['ephemeral'], { new: 0, scheduled: 1, suspended: 0 }],
  ] as const)('%j with status %s', (q, status, words, counts) => {
    const r = filterRows(rows, q, status);
    expect(r.shown.map((x) => x.word)).toEqual(words);
    expect(r.counts).toEqual(counts);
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
