// The notes list's rules: reading rows, the filters and sorts, and the search that keeps only
// the answer of the newest query.
import type { NoteListItem } from '../../api/notes';

// A row of the list is the record the notes client answers.
export type NoteRow = NoteListItem;

export function readNoteRow(raw: Record<string, unknown>): NoteRow {
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return {
    id: num(raw.id),
    video_id: typeof raw.video_id === 'number' ? raw.video_id : null,
    kind: typeof raw.kind === 'string' ? raw.kind : typeof raw.video_id === 'number' ? 'video' : 'standalone',
    title: typeof raw.title === 'string' ? raw.title : '',
    preview: typeof raw.preview === 'string' ? raw.preview : '',
    created_at: num(raw.created_at),
    updated_at: num(raw.updated_at),
    media_removed: raw.media_removed === true,
    deleted_at: typeof raw.deleted_at === 'number' ? raw.deleted_at : null,
  };
}

// The file dialogs' filter of study notes, named in the interface language.
export const studyNoteFilters = (tr: (key: string) => string, extensions = ['json', 'md', 'markdown']) => [{ name: tr('note_file_filter'), extensions }];

export type NoteFilter = 'all' | 'video' | 'standalone';
export type NoteSort = 'edited' | 'created' | 'title';
export const NOTE_FILTERS: NoteFilter[] = ['all', 'video', 'standalone'];
export const NOTE_SORTS: NoteSort[] = ['edited', 'created', 'title'];

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

export function arrangeNotes(rows: NoteRow[], filter: NoteFilter, sort: NoteSort): NoteRow[] {
  const kept = rows.filter((r) => filter === 'all' || (filter === 'video' ? r.video_id !== null : r.video_id === null));
  const cmp: Record<NoteSort, (a: NoteRow, b: NoteRow) => number> = {
    edited: (a, b) => b.updated_at - a.updated_at,
    created: (a, b) => b.created_at - a.created_at,
    title: (a, b) => collator.compare(a.title, b.title),
  };
  return [...kept].sort((a, b) => cmp[sort](a, b) || b.id - a.id);
}

// The card that takes the focus when `id` leaves the list: the next one, else the one before.
export function neighbourOf(rows: NoteRow[], id: number): number | null {
  const at = rows.findIndex((r) => r.id === id);
  if (at < 0) return null;
  return rows[at + 1]?.id ?? rows[at - 1]?.id ?? null;
}

// Runs a search per query; an answer that arrives after a newer query was asked is dropped, so
// a slow old search never replaces newer results.
export function latestOnly<A, R>(run: (arg: A) => Promise<R>) {
  let ticket = 0;
  return async (arg: A): Promise<{ current: true; value: R } | { current: false }> => {
    const mine = ++ticket;
    const value = await run(arg);
    return mine === ticket ? { current: true, value } : { current: false };
  };
}
