import { describe, expect, it } from 'vitest';
import { browseReducer, initialBrowse, type BrowseEvent, type BrowseState } from './browseModel';

const word = (cardId: string, o: Record<string, unknown> = {}) => ({ cardId, targetWord: cardId, sentence: `${cardId} here`, tags: [], ...o });
const line = (cardId: string) => ({ cardId, text: `${cardId} said`, tags: [] });
const group = (...ids: string[]) => ({ cards: ids.map((cardId) => ({ cardId, targetWord: cardId })), suggestedSurvivor: ids[0] });
const listed = (cards: unknown, sentences: unknown = [], merge: unknown = []): BrowseEvent => ({ type: 'listed', cards, sentences, merge });
const start = initialBrowse(20);
const after = (events: BrowseEvent[], from: BrowseState = start) => events.reduce(browseReducer, from);
const ids = (s: BrowseState) => s.rows?.map((r) => [r.kind, r.cardId]);

describe('the card browser’s state', () => {
  it.each<[string, BrowseEvent[], Partial<BrowseState>]>([
    ['nothing is listed before the first answer', [], { rows: null, groups: 0, busy: false, error: null }],
    ['a list that could not be read is empty and says why', [{ type: 'listFailed', text: 'Could not load: down', merge: null }], { rows: [], error: 'Could not load: down', groups: 0 }],
    ['a failed list still counts the duplicates it could read', [{ type: 'listFailed', text: 'x', merge: [group('a', 'b')] }], { groups: 1 }],
    ['duplicates that could not be read count none', [listed([word('a')], [], null)], { groups: 0 }],
    ['a list read after a failure keeps the failure shown', [{ type: 'listFailed', text: 'x', merge: null }, listed([word('a')])], { error: 'x' }],
    // Editors
    ['a card’s editor opens with its record as listed', [listed([word('a', { userNote: 'n' })]), { type: 'openEditor', cardId: 'a' }], { editing: word('a', { userNote: 'n' }) }],
    ['a card no longer listed opens no editor', [listed([word('a')]), { type: 'openEditor', cardId: 'gone' }], { editing: null }],
    ['the editor closes', [listed([word('a')]), { type: 'openEditor', cardId: 'a' }, { type: 'closeEditor' }], { editing: null }],
    ['a list read again keeps the editor on the record it opened with', [listed([word('a', { userNote: 'old' })]), { type: 'openEditor', cardId: 'a' }, listed([word('a', { userNote: 'new' })])], { editing: word('a', { userNote: 'old' }) }],
    // The tool row
    ['the page size is chosen', [{ type: 'choosePageSize', size: 50 }], { pageSize: 50 }],
    ['decks and tags show and hide', [{ type: 'toggleManage' }, { type: 'toggleManage' }, { type: 'toggleManage' }], { manage: true }],
    ['the duplicates open and close', [{ type: 'openDuplicates' }, { type: 'closeDuplicates' }], { duplicates: false }],
    ['the bulk tag keeps what is typed', [{ type: 'typeBulkTag', text: ' verb ' }], { bulkTag: ' verb ' }],
    // Changes
    ['a change shows the browser busy and clears the last failure', [{ type: 'changeStarted' }, { type: 'changeFailed', text: 'no' }, { type: 'changeEnded' }, { type: 'changeStarted' }], { busy: true, error: null }],
    ['a failed change is shown once it ends', [{ type: 'changeStarted' }, { type: 'changeFailed', text: 'locked' }, { type: 'changeEnded' }], { busy: false, error: 'locked' }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it('lists word cards, then sentence cards, leaving out what is no card', () => {
    const s = after([listed([word('a'), null, { targetWord: 'no id' }, word('b')], [line('s1'), 'x'], [group('a', 'b'), group('c')])]);
    expect(ids(s)).toEqual([
      ['vocab', 'a'],
      ['vocab', 'b'],
      ['sentence', 's1'],
    ]);
    // A sentence card's editor opens with its own record.
    expect(s.records.get('s1')).toEqual(line('s1'));
    // A group of one card is no group of duplicates.
    expect(s.groups).toBe(1);
  });

  // An event that changes nothing draws nothing again.
  it.each<[string, BrowseEvent[], BrowseEvent]>([
    ['the page size already chosen', [], { type: 'choosePageSize', size: 20 }],
    ['closing an editor that is not open', [], { type: 'closeEditor' }],
    ['closing the duplicates when they are closed', [], { type: 'closeDuplicates' }],
    ['the same tag typed', [{ type: 'typeBulkTag', text: 'v' }], { type: 'typeBulkTag', text: 'v' }],
    ['the end of a change when none runs', [], { type: 'changeEnded' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(browseReducer(s, event)).toBe(s);
  });
});
