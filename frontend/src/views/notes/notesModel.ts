// The notes view's state as one record, and what each thing the learner does makes of it: the
// section and the list's filter, sort, layout and search, the rows of both sections as they were
// last read, the open note, and the lines that say what went wrong or what happened.
import type { EditorNote } from './NoteEditor';
import { arrangeNotes, type NoteFilter, type NoteRow, type NoteSort } from './rules';
import { unless } from '../../shared/reducer';

export type Section = 'all' | 'trash';
export type Layout = 'grid' | 'list';

export interface NotesState {
  section: Section;
  rows: NoteRow[];
  trash: NoteRow[];
  // The list has been read once; until then it is busy and shows no empty text.
  loaded: boolean;
  filter: NoteFilter;
  sort: NoteSort;
  layout: Layout;
  query: string;
  open: EditorNote | null;
  // The note made just now: its title takes the focus.
  fresh: number | null;
  error: string | null;
  info: string | null;
  // The card that takes the focus once the list is drawn again.
  focusId: number | null;
}

export type NotesEvent =
  | { type: 'chooseSection'; section: Section }
  | { type: 'chooseFilter'; filter: NoteFilter }
  | { type: 'chooseSort'; sort: NoteSort }
  | { type: 'chooseLayout'; layout: Layout }
  | { type: 'typeQuery'; query: string }
  | { type: 'openNote'; note: EditorNote }
  | { type: 'closeNote' }
  | { type: 'renameNote'; title: string }
  | { type: 'noteGone' }
  // An answer of the list's search; `rows` is null for one a newer search has replaced.
  | { type: 'listLoaded'; rows: NoteRow[] | null }
  | { type: 'listFailed'; error: string }
  | { type: 'trashLoaded'; rows: NoteRow[] }
  | { type: 'trashFailed'; error: string }
  | { type: 'startAction' }
  | { type: 'actionFailed'; error: string }
  | { type: 'noteCreated'; note: EditorNote }
  | { type: 'noteTrashed'; id: number }
  | { type: 'noteRestored'; info: string | null }
  | { type: 'focusCard'; id: number | null }
  | { type: 'cardFocused' };

export function initialNotes(): NotesState {
  return {
    section: 'all',
    rows: [],
    trash: [],
    loaded: false,
    filter: 'all',
    sort: 'edited',
    layout: 'grid',
    query: '',
    open: null,
    fresh: null,
    error: null,
    info: null,
    focusId: null,
  };
}

// The cards of the section shown: the notes with their filter and sort, or the Trash by edit.
export function shownNotes(s: Pick<NotesState, 'section' | 'rows' | 'trash' | 'filter' | 'sort'>): NoteRow[] {
  return s.section === 'all' ? arrangeNotes(s.rows, s.filter, s.sort) : arrangeNotes(s.trash, 'all', 'edited');
}

// What an empty list says: the Trash is empty, nothing matches the search, or there are no notes.
export function emptyKind(s: Pick<NotesState, 'section' | 'query'>): 'trash' | 'no-match' | 'none' {
  if (s.section === 'trash') return 'trash';
  return s.query.trim() ? 'no-match' : 'none';
}

export function notesReducer(s: NotesState, e: NotesEvent): NotesState {
  switch (e.type) {
    case 'chooseSection':
      return unless(s.section === e.section, s, () => ({ ...s, section: e.section }));
    case 'chooseFilter':
      return unless(s.filter === e.filter, s, () => ({ ...s, filter: e.filter }));
    case 'chooseSort':
      return unless(s.sort === e.sort, s, () => ({ ...s, sort: e.sort }));
    case 'chooseLayout':
      return unless(s.layout === e.layout, s, () => ({ ...s, layout: e.layout }));
    case 'typeQuery':
      return unless(s.query === e.query, s, () => ({ ...s, query: e.query }));
    // A note of the Trash opens no editor.
    case 'openNote':
      return s.section === 'all' ? { ...s, open: e.note } : s;
    case 'closeNote':
    case 'noteGone':
      return unless(s.open == null, s, () => ({ ...s, open: null }));
    case 'renameNote':
      return s.open ? { ...s, open: { ...s.open, title: e.title } } : s;
    // A late answer of a replaced search changes no rows, but the list has been read.
    case 'listLoaded':
      return e.rows ? { ...s, rows: e.rows, loaded: true } : unless(s.loaded, s, () => ({ ...s, loaded: true }));
    case 'listFailed':
      return { ...s, rows: [], loaded: true, error: e.error };
    case 'trashLoaded':
      return { ...s, trash: e.rows };
    case 'trashFailed':
      return { ...s, trash: [], error: e.error };
    // Each action starts with the lines of the one before cleared.
    case 'startAction':
      return unless(s.error == null && s.info == null, s, () => ({ ...s, error: null, info: null }));
    case 'actionFailed':
      return { ...s, error: e.error };
    // A note made by the learner opens in the notes section with its title focused.
    case 'noteCreated':
      return { ...s, section: 'all', fresh: e.note.id, open: e.note };
    // The editor of a note moved to the Trash closes.
    case 'noteTrashed':
      return s.open?.id === e.id ? { ...s, open: null } : s;
    case 'noteRestored':
      return e.info ? { ...s, info: e.info } : s;
    case 'focusCard':
      return unless(s.focusId === e.id, s, () => ({ ...s, focusId: e.id }));
    case 'cardFocused':
      return unless(s.focusId == null, s, () => ({ ...s, focusId: null }));
  }
}
