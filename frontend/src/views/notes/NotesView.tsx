// The study notes: all notes with their filters, sorts and search, the Trash, and the editor of
// the open note. Its state is the view's model (`notesModel`); what its buttons do is
// `noteActions`; this draws them.
import { lazy, Suspense, useMemo } from 'react';
import { useT } from '../../i18n/useT';
import { useModel } from '../../shared/useModel';
import { createNoteActions } from './noteActions';
import { initialNotes, notesReducer, shownNotes } from './notesModel';
import { NoteCard, NotesEmpty, NotesFilters, NotesHead, TrashBar } from './NotesParts';
import { useCardFocus } from './useCardFocus';
import { useNoteLines } from './useNoteLines';
import { useNotesLoading } from './useNotesLoading';
import './messages';
import './notes.css';

// The editor and its rich-text engine load with the first note opened, not with the list.
const NoteEditor = lazy(() => import('./NoteEditor').then((m) => ({ default: m.NoteEditor })));

export function NotesView() {
  const tr = useT();
  const { state, dispatch, handle: model } = useModel(notesReducer, initialNotes);
  const { section, rows, trash, filter, sort, layout, open } = state;
  const loaders = useNotesLoading(model, state.query);
  const actions = useMemo(() => createNoteActions(model, loaders), [model, loaders]);

  const shown = useMemo(() => shownNotes({ section, rows, trash, filter, sort }), [section, rows, trash, filter, sort]);
  const lines = useNoteLines(shown.length, layout);
  useCardFocus(state.focusId, shown, lines, dispatch);
  const { listRef, virtual, cols, rowHeight } = lines;

  return (
    <section className="view notes-view" data-testid="view-notes">
      <NotesHead section={section} trashCount={trash.length} dispatch={dispatch} actions={actions} />
      {section === 'all' ? <NotesFilters state={state} dispatch={dispatch} /> : <TrashBar trashCount={trash.length} actions={actions} />}
      {state.error && (
        <p className="spk-error" role="alert" data-testid="notes-error">
          {state.error}
        </p>
      )}
      {state.info && (
        <p className="notes-info" role="status" data-testid="notes-info">
          {state.info}
        </p>
      )}
      <div className="notes-body">
        <div className={`notes-list notes-${layout}`} ref={listRef} data-testid="notes-list" aria-busy={!state.loaded}>
          {state.loaded && shown.length === 0 && <NotesEmpty state={state} actions={actions} />}
          <div className="notes-list-inner" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((v) => (
              <div key={v.key} className="notes-line" style={{ transform: `translateY(${v.start}px)`, height: rowHeight - 8, gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
                {shown.slice(v.index * cols, v.index * cols + cols).map((row) => (
                  <NoteCard key={row.id} row={row} section={section} openId={open?.id ?? null} dispatch={dispatch} actions={actions} />
                ))}
              </div>
            ))}
          </div>
        </div>
        {open && section === 'all' && (
          <div className="notes-editor-side">
            <button type="button" className="notes-close" onClick={() => dispatch({ type: 'closeNote' })} data-testid="note-close">
              {tr('note_close')}
            </button>
            <Suspense fallback={<p className="spk-muted">{tr('loading')}</p>}>
              <NoteEditor
                key={open.id}
                note={open}
                focusTitle={open.id === state.fresh}
                onRenamed={(title) => {
                  dispatch({ type: 'renameNote', title });
                  void loaders.loadAll();
                }}
                onGone={() => {
                  dispatch({ type: 'noteGone' });
                  void loaders.refresh();
                }}
              />
            </Suspense>
          </div>
        )}
      </div>
    </section>
  );
}
