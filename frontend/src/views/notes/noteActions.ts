// What the notes view's buttons do: a blank note, a study-note file imported, a note moved to the
// Trash, restored or deleted for good, and the Trash emptied. Each reads the view's state as it is
// when the learner acts, clears the lines of the action before, and says in place what failed.
import { api } from '../../api';
import { confirmAction } from '../../shared/confirm';
import { trNow as tr } from '../../i18n/useT';
import { flushEditorsOf } from '../../shared/noteSaveEngine';
import { shownNotes } from './notesModel';
import { neighbourOf, studyNoteFilters, type NoteRow } from './rules';
import { readStudyNote, StudyNoteFileError, studyNoteTitle } from './studyNoteFile';
import type { NoteLoaders, NotesModel } from './useNotesLoading';

export type NoteActions = ReturnType<typeof createNoteActions>;

export function createNoteActions({ dispatch, latest }: NotesModel, { refresh }: NoteLoaders) {
  const act = async (action: string, work: () => Promise<void>) => {
    dispatch({ type: 'startAction' });
    try {
      await work();
    } catch (e) {
      dispatch({ type: 'actionFailed', error: tr('note_failed', { action, error: String(e) }) });
    }
  };
  const created = async (n: { id: number; title: string }) => {
    await refresh();
    dispatch({ type: 'noteCreated', note: { id: n.id, title: n.title, video_id: null } });
  };
  // The card that takes the focus when this one leaves the list, as the list is now.
  const neighbour = (row: NoteRow) => neighbourOf(shownNotes(latest()), row.id);
  const askFirst = (title: string, body: string, confirmLabel: string) => confirmAction({ title: tr(title), body: tr(body), confirmLabel: tr(confirmLabel) });

  return {
    blank: () =>
      act(tr('note_blank'), async () => {
        await created(await api.notes.noteCreateStandalone({ title: tr('note_untitled') }));
      }),

    importFile: () =>
      act(tr('note_import_file'), async () => {
        const path = await api.media.pickTextFile({ filters: studyNoteFilters(tr) });
        if (!path) return;
        const text = await api.media.readSubtitleFile({ path });
        let file;
        try {
          file = readStudyNote(path, text);
        } catch (e) {
          if (!(e instanceof StudyNoteFileError)) throw e;
          dispatch({ type: 'actionFailed', error: tr('note_not_valid') });
          return;
        }
        const n = await api.notes.noteCreateStandalone({ title: studyNoteTitle(file, path) });
        await api.notes.noteSave({ id: n.id, body: file.html, baseRev: n.rev });
        await created(n);
      }),

    moveToTrash: (row: NoteRow) =>
      act(tr('note_move_to_trash'), async () => {
        // What open editors still hold is saved first; the move waits for it.
        const failed = await flushEditorsOf(row.id);
        if (failed > 0) {
          dispatch({ type: 'actionFailed', error: tr('note_trash_refused', { count: failed }, failed) });
          return;
        }
        const next = neighbour(row);
        await api.notes.noteTrash({ id: row.id });
        dispatch({ type: 'noteTrashed', id: row.id });
        await refresh();
        dispatch({ type: 'focusCard', id: next });
      }),

    restore: (row: NoteRow) =>
      act(tr('note_restore'), async () => {
        const r = await api.notes.noteRestore({ id: row.id });
        dispatch({ type: 'noteRestored', info: r?.fell_back ? tr('note_restored_standalone') : null });
        const next = neighbour(row);
        await refresh();
        dispatch({ type: 'focusCard', id: next });
      }),

    deleteForever: async (row: NoteRow) => {
      if (!(await askFirst('note_delete_forever_title', 'note_delete_forever_body', 'note_delete_forever'))) return;
      await act(tr('note_delete_forever'), async () => {
        const next = neighbour(row);
        await api.notes.noteDeleteForever({ id: row.id });
        await refresh();
        dispatch({ type: 'focusCard', id: next });
      });
    },

    emptyTrash: async () => {
      if (!(await askFirst('note_empty_trash_title', 'note_empty_trash_body', 'note_empty_trash'))) return;
      await act(tr('note_empty_trash'), async () => {
        await api.notes.notesEmptyTrash();
        await refresh();
      });
    },
  };
}
