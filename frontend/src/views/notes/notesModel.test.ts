import { describe, expect, it } from 'vitest';
import { emptyKind, initialNotes, notesReducer, shownNotes, type NotesEvent, type NotesState } from './notesModel';
import { readNoteRow } from './rules';

const row = (id: number, title: string, video_id: number | null, updated_at: number) => readNoteRow({ id, title, video_id, created_at: id, updated_at });
const rows = [row(1, 'beta', 5, 30), row(2, 'Alpha', null, 10), row(3, 'gamma', null, 20)];
const binned = [row(8, 'old', null, 1), row(9, 'older', 4, 2)];
const note = (id: number, title = 'n') => ({ id, title, video_id: null });
const start = initialNotes();
const after = (events: NotesEvent[], from: NotesState = start) => events.reduce(notesReducer, from);
const loaded: NotesEvent[] = [
  { type: 'listLoaded', rows },
  { type: 'trashLoaded', rows: binned },
];

describe('the notes view’s state', () => {
  it.each<[string, NotesEvent[], Partial<NotesState>]>([
    // Reading the lists
    ['the list is busy until its first answer', [], { loaded: false, rows: [] }],
    ['an answer fills the list', [{ type: 'listLoaded', rows }], { loaded: true, rows }],
    ['a late answer of a replaced search keeps the rows', [{ type: 'listLoaded', rows }, { type: 'listLoaded', rows: null }], { loaded: true, rows }],
    ['a late answer as the first one still ends the busy list', [{ type: 'listLoaded', rows: null }], { loaded: true, rows: [] }],
    ['a list that cannot be read is empty and says why', [{ type: 'listLoaded', rows }, { type: 'listFailed', error: 'no db' }], { loaded: true, rows: [], error: 'no db' }],
    ['a Trash that cannot be read is empty and says why', [...loaded, { type: 'trashFailed', error: 'no db' }], { trash: [], rows, error: 'no db' }],
    // Choosing what is shown
    [
      'filter, sort, layout and search are kept across the sections',
      [
        { type: 'chooseFilter', filter: 'video' },
        { type: 'chooseSort', sort: 'title' },
        { type: 'chooseLayout', layout: 'list' },
        { type: 'typeQuery', query: 'be' },
        { type: 'chooseSection', section: 'trash' },
        { type: 'chooseSection', section: 'all' },
      ],
      { section: 'all', filter: 'video', sort: 'title', layout: 'list', query: 'be' },
    ],
    // Opening and closing a note
    ['a card opens its note', [{ type: 'openNote', note: note(2) }], { open: note(2) }],
    ['a card of the Trash opens none', [{ type: 'chooseSection', section: 'trash' }, { type: 'openNote', note: note(8) }], { open: null }],
    ['Close closes the editor', [{ type: 'openNote', note: note(2) }, { type: 'closeNote' }], { open: null }],
    ['a renamed note keeps its editor open under the new title', [{ type: 'openNote', note: note(2, 'Alpha') }, { type: 'renameNote', title: 'Alpha 2' }], { open: note(2, 'Alpha 2') }],
    ['a rename with no note open opens none', [{ type: 'renameNote', title: 'x' }], { open: null }],
    ['a note gone elsewhere closes its editor', [{ type: 'openNote', note: note(2) }, { type: 'noteGone' }], { open: null }],
    // Making notes
    [
      'a new note opens in the notes section with its title to be named',
      [{ type: 'chooseSection', section: 'trash' }, { type: 'noteCreated', note: note(7, 'Untitled note') }],
      { section: 'all', open: note(7, 'Untitled note'), fresh: 7 },
    ],
    ['an action clears the lines of the one before', [{ type: 'actionFailed', error: 'x' }, { type: 'noteRestored', info: 'y' }, { type: 'startAction' }], { error: null, info: null }],
    ['a file that is not a study note says so', [{ type: 'startAction' }, { type: 'actionFailed', error: 'Not a valid study-note file.' }], { error: 'Not a valid study-note file.' }],
    // The Trash
    ['moving the open note to the Trash closes its editor', [{ type: 'openNote', note: note(2) }, { type: 'noteTrashed', id: 2 }], { open: null }],
    ['moving another note keeps the editor open', [{ type: 'openNote', note: note(2) }, { type: 'noteTrashed', id: 3 }], { open: note(2) }],
    ['a note restored without its media says it became standalone', [{ type: 'noteRestored', info: 'Restored as a standalone note' }], { info: 'Restored as a standalone note' }],
    ['a plain restore says nothing', [{ type: 'noteRestored', info: null }], { info: null }],
    // The focus after a card leaves
    ['the neighbour takes the focus once drawn', [{ type: 'focusCard', id: 3 }], { focusId: 3 }],
    ['and is let go once focused', [{ type: 'focusCard', id: 3 }, { type: 'cardFocused' }], { focusId: null }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it.each<[string, NotesEvent[], NotesEvent]>([
    ['the section already shown', [], { type: 'chooseSection', section: 'all' }],
    ['the filter already chosen', [], { type: 'chooseFilter', filter: 'all' }],
    ['the same search text', [{ type: 'typeQuery', query: 'a' }], { type: 'typeQuery', query: 'a' }],
    ['a late answer once the list was read', [{ type: 'listLoaded', rows }], { type: 'listLoaded', rows: null }],
    ['an action with no lines shown', [], { type: 'startAction' }],
    ['closing with no note open', [], { type: 'closeNote' }],
    ['a card of the Trash clicked', [{ type: 'chooseSection', section: 'trash' }], { type: 'openNote', note: note(8) }],
    ['the focus let go when none was asked', [], { type: 'cardFocused' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(notesReducer(s, event)).toBe(s);
  });

  it.each<[string, NotesEvent[], number[]]>([
    ['the notes by last edit', loaded, [1, 3, 2]],
    ['the standalone notes by title', [...loaded, { type: 'chooseFilter', filter: 'standalone' }, { type: 'chooseSort', sort: 'title' }], [2, 3]],
    ['the Trash by last edit, whatever the filter', [...loaded, { type: 'chooseFilter', filter: 'video' }, { type: 'chooseSection', section: 'trash' }], [9, 8]],
  ])('shows %s', (_what, events, ids) => expect(shownNotes(after(events)).map((r) => r.id)).toEqual(ids));

  it.each<[string, NotesEvent[], ReturnType<typeof emptyKind>]>([
    ['no notes at all', [], 'none'],
    ['a search that finds nothing', [{ type: 'typeQuery', query: ' zz ' }], 'no-match'],
    ['a search of spaces only', [{ type: 'typeQuery', query: '   ' }], 'none'],
    ['an empty Trash', [{ type: 'typeQuery', query: 'zz' }, { type: 'chooseSection', section: 'trash' }], 'trash'],
  ])('an empty list after %s says so', (_what, events, kind) => expect(emptyKind(after(events))).toBe(kind));
});
