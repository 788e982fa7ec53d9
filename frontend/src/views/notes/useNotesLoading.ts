// What the notes view reads and when: the list through a search that keeps only the answer of the
// newest query, and the Trash; both at first and again a moment after the back end says a note
// changed or went to the Trash (one read for a burst of events), and the list again once the
// learner pauses typing.
import { useEffect, useMemo } from 'react';
import { api } from '../../api';
import { subscribe } from '../../bridge/event';
import { trNow } from '../../i18n/useT';
import type { ModelHandle } from '../../shared/useModel';
import type { NotesEvent, NotesState } from './notesModel';
import { latestOnly, readNoteRow, type NoteRow } from './rules';

const SEARCH_DELAY_MS = 150;
const EVENT_REFRESH_MS = 300;

export type NotesModel = ModelHandle<NotesState, NotesEvent>;

export interface NoteLoaders {
  loadAll(): Promise<void>;
  refresh(): Promise<unknown>;
}

const readRows = (raw: unknown): NoteRow[] => (Array.isArray(raw) ? raw.map(readNoteRow) : []);

export function createNoteLoaders({ dispatch, latest }: NotesModel): NoteLoaders {
  const search = latestOnly((q: string) => api.notes.notesList({ query: q.trim() ? q.trim() : null }));
  const loadAll = async () => {
    try {
      const r = await search(latest().query);
      dispatch({ type: 'listLoaded', rows: r.current ? readRows(r.value) : null });
    } catch (e) {
      dispatch({ type: 'listFailed', error: trNow('note_load_failed', { error: String(e) }) });
    }
  };
  const loadTrash = async () => {
    try {
      dispatch({ type: 'trashLoaded', rows: readRows(await api.notes.notesTrashList()) });
    } catch (e) {
      dispatch({ type: 'trashFailed', error: trNow('note_load_failed', { error: String(e) }) });
    }
  };
  return { loadAll, refresh: () => Promise.all([loadAll(), loadTrash()]) };
}

export function useNotesLoading(model: NotesModel, query: string): NoteLoaders {
  const loaders = useMemo(() => createNoteLoaders(model), [model]);
  const { loadAll, refresh } = loaders;

  useEffect(() => {
    void refresh();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void refresh(), EVENT_REFRESH_MS);
    };
    const stops = [subscribe('note-changed', later), subscribe('note-trashed', later)];
    return () => {
      for (const stop of stops) stop();
      if (timer) clearTimeout(timer);
    };
  }, [refresh]);

  // The search waits for a pause in typing.
  useEffect(() => {
    const timer = setTimeout(() => void loadAll(), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, loadAll]);

  return loaders;
}
