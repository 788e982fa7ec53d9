// The parts the notes view draws: the head with its sections, the filters of the notes and the
// bar of the Trash, a card, and what an empty list says.
import { SquaresFour } from '@phosphor-icons/react/SquaresFour';
import { Rows } from '@phosphor-icons/react/Rows';
import { Trash } from '@phosphor-icons/react/Trash';
import { FilePlus } from '@phosphor-icons/react/FilePlus';
import { UploadSimple } from '@phosphor-icons/react/UploadSimple';
import { useT } from '../../i18n/useT';
import type { NoteActions } from './noteActions';
import { emptyKind, type NotesEvent, type NotesState, type Section } from './notesModel';
import { NOTE_FILTERS, NOTE_SORTS, type NoteRow, type NoteSort } from './rules';

const ICON = 20;
const SECTIONS: Section[] = ['all', 'trash'];

type Dispatch = (e: NotesEvent) => unknown;

export function NotesHead({ section, trashCount, dispatch, actions }: { section: Section; trashCount: number; dispatch: Dispatch; actions: NoteActions }) {
  const tr = useT();
  return (
    <header className="notes-head">
      <h1 className="view-title">{tr('nav_notes')}</h1>
      <div className="notes-sections" role="tablist">
        {SECTIONS.map((s) => (
          <button key={s} type="button" role="tab" aria-selected={section === s} className={section === s ? 'active' : ''} onClick={() => dispatch({ type: 'chooseSection', section: s })} data-testid={`notes-section-${s}`}>
            {s === 'all' ? tr('note_all') : tr('note_trash')}
            {s === 'trash' && trashCount > 0 && ` (${trashCount})`}
          </button>
        ))}
      </div>
      <span className="notes-head-gap" />
      <button type="button" className="icon-text" onClick={() => void actions.importFile()} data-testid="notes-import">
        <UploadSimple size={ICON} aria-hidden="true" />
        {tr('note_import_file')}
      </button>
      <button type="button" className="primary icon-text" onClick={() => void actions.blank()} data-testid="notes-blank">
        <FilePlus size={ICON} aria-hidden="true" />
        {tr('note_blank')}
      </button>
    </header>
  );
}

export function NotesFilters({ state, dispatch }: { state: NotesState; dispatch: Dispatch }) {
  const tr = useT();
  const { query, filter, sort, layout } = state;
  return (
    <div className="notes-filters">
      <input type="search" placeholder={tr('note_search_placeholder')} aria-label={tr('note_search_placeholder')} value={query} onChange={(e) => dispatch({ type: 'typeQuery', query: e.target.value })} data-testid="notes-search" />
      <div className="notes-filter-group" role="group">
        {NOTE_FILTERS.map((f) => (
          <button key={f} type="button" aria-pressed={filter === f} className={filter === f ? 'active' : ''} onClick={() => dispatch({ type: 'chooseFilter', filter: f })} data-testid={`notes-filter-${f}`}>
            {tr(`note_filter_${f}`)}
          </button>
        ))}
      </div>
      <label className="spk-sort">
        <span>{tr('note_sort_label')}</span>
        <select value={sort} onChange={(e) => dispatch({ type: 'chooseSort', sort: e.target.value as NoteSort })} data-testid="notes-sort">
          {NOTE_SORTS.map((s) => (
            <option key={s} value={s}>
              {tr(`note_sort_${s}`)}
            </option>
          ))}
        </select>
      </label>
      <button type="button" className="icon" title={tr('note_view_grid')} aria-label={tr('note_view_grid')} aria-pressed={layout === 'grid'} onClick={() => dispatch({ type: 'chooseLayout', layout: 'grid' })} data-testid="notes-layout-grid">
        <SquaresFour size={ICON} aria-hidden="true" />
      </button>
      <button type="button" className="icon" title={tr('note_view_list')} aria-label={tr('note_view_list')} aria-pressed={layout === 'list'} onClick={() => dispatch({ type: 'chooseLayout', layout: 'list' })} data-testid="notes-layout-list">
        <Rows size={ICON} aria-hidden="true" />
      </button>
    </div>
  );
}

export function TrashBar({ trashCount, actions }: { trashCount: number; actions: NoteActions }) {
  const tr = useT();
  return (
    <div className="notes-filters">
      <p className="spk-muted" data-testid="notes-trash-hint">
        {tr('note_trash_hint')}
      </p>
      <button type="button" className="destructive" disabled={trashCount === 0} onClick={() => void actions.emptyTrash()} data-testid="notes-empty-trash">
        {tr('note_empty_trash')}
      </button>
    </div>
  );
}

export function NotesEmpty({ state, actions }: { state: Pick<NotesState, 'section' | 'query'>; actions: NoteActions }) {
  const tr = useT();
  const kind = emptyKind(state);
  return (
    <div className="spk-empty" data-testid="notes-empty">
      {kind === 'trash' ? (
        <p>{tr('note_trash_empty')}</p>
      ) : kind === 'no-match' ? (
        <p>{tr('note_no_match', { query: state.query.trim() })}</p>
      ) : (
        <>
          <p>{tr('note_empty')}</p>
          <span className="notes-empty-actions">
            <button type="button" className="primary" onClick={() => void actions.blank()}>
              {tr('note_blank')}
            </button>
            <button type="button" onClick={() => void actions.importFile()}>
              {tr('note_import_file')}
            </button>
          </span>
        </>
      )}
    </div>
  );
}

export function NoteCard({ row, section, openId, dispatch, actions }: { row: NoteRow; section: Section; openId: number | null; dispatch: Dispatch; actions: NoteActions }) {
  const tr = useT();
  return (
    <div className="note-card" data-testid={`note-card-${row.title}`}>
      <button type="button" className="note-card-main" data-note-card={row.id} onClick={() => dispatch({ type: 'openNote', note: { id: row.id, title: row.title, video_id: row.video_id } })} aria-current={openId === row.id}>
        <span className="note-card-title" title={row.title || undefined}>
          {row.title || tr('note_untitled')}
        </span>
        <span className="note-card-kind">
          {row.video_id !== null ? tr('note_kind_video') : tr('note_kind_standalone')}
          {row.media_removed && ` · ${tr('note_media_removed')}`}
        </span>
        <span className="note-card-preview">{row.preview}</span>
      </button>
      <span className="note-card-actions">
        {section === 'all' ? (
          <button type="button" className="icon" title={tr('note_move_to_trash')} aria-label={tr('note_move_to_trash')} onClick={() => void actions.moveToTrash(row)} data-testid="note-trash">
            <Trash size={ICON} aria-hidden="true" />
          </button>
        ) : (
          <>
            <button type="button" onClick={() => void actions.restore(row)} data-testid="note-restore">
              {tr('note_restore')}
            </button>
            <button type="button" className="destructive" onClick={() => void actions.deleteForever(row)} data-testid="note-delete-forever">
              {tr('note_delete_forever')}
            </button>
          </>
        )}
      </span>
    </div>
  );
}
