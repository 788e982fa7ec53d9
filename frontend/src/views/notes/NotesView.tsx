// The study notes: all notes with their filters, sorts and search, the Trash, and the editor of
// the open note.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { SquaresFour } from '@phosphor-icons/react/SquaresFour';
import { Rows } from '@phosphor-icons/react/Rows';
import { Trash } from '@phosphor-icons/react/Trash';
import { FilePlus } from '@phosphor-icons/react/FilePlus';
import { UploadSimple } from '@phosphor-icons/react/UploadSimple';
import { confirmAction } from '../../app/confirm';
import { subscribe } from '../../bridge/event';
import { useT } from '../../i18n/useT';
import { flushEditorsOf } from '../../shared/noteSaveEngine';
import type { EditorNote } from './NoteEditor';
import { arrangeNotes, latestOnly, neighbourOf, NOTE_FILTERS, NOTE_SORTS, readNoteRow, studyNoteFilters, type NoteFilter, type NoteRow, type NoteSort } from './rules';
import { readStudyNote, StudyNoteFileError, studyNoteTitle } from './studyNoteFile';
import { api } from '../../api';
import './messages';
import './notes.css';

// The editor and its rich-text engine load with the first note opened, not with the list.
const NoteEditor = lazy(() => import('./NoteEditor').then((m) => ({ default: m.NoteEditor })));

export const SEARCH_DELAY_MS = 150;
export const EVENT_REFRESH_MS = 300;
const ICON = 20;
const LIST_ROW = 84;
const GRID_ROW = 150;

type Section = 'all' | 'trash';

const readRows = (raw: unknown): NoteRow[] => (Array.isArray(raw) ? raw.map(readNoteRow) : []);

export function NotesView() {
  const tr = useT();
  const [section, setSection] = useState<Section>('all');
  const [rows, setRows] = useState<NoteRow[]>([]);
  const [trash, setTrash] = useState<NoteRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [filter, setFilter] = useState<NoteFilter>('all');
  const [sort, setSort] = useState<NoteSort>('edited');
  const [layout, setLayout] = useState<'grid' | 'list'>('grid');
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState<EditorNote | null>(null);
  // The note made by "Blank note" just now: its title takes the focus.
  const [fresh, setFresh] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [focusId, setFocusId] = useState<number | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const queryRef = useRef('');
  const search = useMemo(() => latestOnly((q: string) => api.notes.notesList({ query: q.trim() ? q.trim() : null })), []);

  const loadAll = useCallback(async () => {
    const r = await search(queryRef.current).catch((e) => {
      setError(tr('note_load_failed', { error: String(e) }));
      return { current: true as const, value: [] };
    });
    if (r.current) setRows(readRows(r.value));
    setLoaded(true);
  }, [search, tr]);

  const loadTrash = useCallback(async () => {
    try {
      setTrash(readRows(await api.notes.notesTrashList()));
    } catch (e) {
      setTrash([]);
      setError(tr('note_load_failed', { error: String(e) }));
    }
  }, [tr]);

  const refresh = useCallback(() => Promise.all([loadAll(), loadTrash()]), [loadAll, loadTrash]);

  useEffect(() => {
    void refresh();
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void refresh(), EVENT_REFRESH_MS);
    };
    const a = subscribe('note-changed', later);
    const b = subscribe('note-trashed', later);
    return () => {
      a();
      b();
      if (timer) clearTimeout(timer);
    };
  }, []);

  // The search waits for a pause in typing.
  useEffect(() => {
    queryRef.current = query;
    const timer = setTimeout(() => void loadAll(), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query]);

  const shown = useMemo(() => (section === 'all' ? arrangeNotes(rows, filter, sort) : arrangeNotes(trash, 'all', 'edited')), [section, rows, trash, filter, sort]);
  const cols = layout === 'grid' ? 3 : 1;
  const lines = Math.ceil(shown.length / cols);
  const virtual = useVirtualizer({
    count: lines,
    getScrollElement: () => listRef.current,
    estimateSize: () => (layout === 'grid' ? GRID_ROW : LIST_ROW),
    overscan: 4,
  });
  useEffect(() => virtual.measure(), [layout]);

  useEffect(() => {
    if (focusId === null) return;
    const at = shown.findIndex((r) => r.id === focusId);
    if (at < 0) return;
    virtual.scrollToIndex(Math.floor(at / cols));
    requestAnimationFrame(() => {
      document.querySelector<HTMLElement>(`[data-note-card="${focusId}"]`)?.focus();
      setFocusId(null);
    });
  }, [focusId, shown]);

  const act = async (action: string, work: () => Promise<void>) => {
    setError(null);
    setInfo(null);
    try {
      await work();
    } catch (e) {
      setError(tr('note_failed', { action, error: String(e) }));
    }
  };

  const blank = () =>
    act(tr('note_blank'), async () => {
      const n = await api.notes.noteCreateStandalone({ title: tr('note_untitled') });
      await refresh();
      setSection('all');
      setFresh(n.id);
      setOpen({ id: n.id, title: n.title, video_id: null });
    });

  const importFile = () =>
    act(tr('note_import_file'), async () => {
      const path = await api.media.pickTextFile({ filters: studyNoteFilters(tr) });
      if (!path) return;
      const text = await api.media.readSubtitleFile({ path });
      let file;
      try {
        file = readStudyNote(path, text);
      } catch (e) {
        if (e instanceof StudyNoteFileError) {
          setError(tr('note_not_valid'));
          return;
        }
        throw e;
      }
      const n = await api.notes.noteCreateStandalone({ title: studyNoteTitle(file, path) });
      await api.notes.noteSave({ id: n.id, body: file.html, baseRev: n.rev });
      await refresh();
      setSection('all');
      setFresh(n.id);
      setOpen({ id: n.id, title: n.title, video_id: null });
    });

  const moveToTrash = (row: NoteRow) =>
    act(tr('note_move_to_trash'), async () => {
      // What open editors still hold is saved first; the move waits for it.
      const failed = await flushEditorsOf(row.id);
      if (failed > 0) {
        setError(tr('note_trash_refused', { count: failed }));
        return;
      }
      const next = neighbourOf(shown, row.id);
      await api.notes.noteTrash({ id: row.id });
      if (open?.id === row.id) setOpen(null);
      await refresh();
      setFocusId(next);
    });

  const restore = (row: NoteRow) =>
    act(tr('note_restore'), async () => {
      const r = await api.notes.noteRestore({ id: row.id });
      if (r?.fell_back) setInfo(tr('note_restored_standalone'));
      const next = neighbourOf(shown, row.id);
      await refresh();
      setFocusId(next);
    });

  const deleteForever = async (row: NoteRow) => {
    const ok = await confirmAction({ title: tr('note_delete_forever_title'), body: tr('note_delete_forever_body'), confirmLabel: tr('note_delete_forever') });
    if (!ok) return;
    await act(tr('note_delete_forever'), async () => {
      const next = neighbourOf(shown, row.id);
      await api.notes.noteDeleteForever({ id: row.id });
      await refresh();
      setFocusId(next);
    });
  };

  const emptyTrash = async () => {
    const ok = await confirmAction({ title: tr('note_empty_trash_title'), body: tr('note_empty_trash_body'), confirmLabel: tr('note_empty_trash') });
    if (!ok) return;
    await act(tr('note_empty_trash'), async () => {
      await api.notes.notesEmptyTrash();
      await refresh();
    });
  };

  const card = (row: NoteRow) => (
    <div key={row.id} className="note-card" data-testid={`note-card-${row.title}`}>
      <button
        type="button"
        className="note-card-main"
        data-note-card={row.id}
        onClick={() => section === 'all' && setOpen({ id: row.id, title: row.title, video_id: row.video_id })}
        aria-current={open?.id === row.id}
      >
        <span className="note-card-title">{row.title || tr('note_untitled')}</span>
        <span className="note-card-kind">
          {row.video_id !== null ? tr('note_kind_video') : tr('note_kind_standalone')}
          {row.media_removed && ` · ${tr('note_media_removed')}`}
        </span>
        <span className="note-card-preview">{row.preview}</span>
      </button>
      <span className="note-card-actions">
        {section === 'all' ? (
          <button type="button" className="icon" title={tr('note_move_to_trash')} aria-label={tr('note_move_to_trash')} onClick={() => void moveToTrash(row)} data-testid="note-trash">
            <Trash size={ICON} aria-hidden="true" />
          </button>
        ) : (
          <>
            <button type="button" onClick={() => void restore(row)} data-testid="note-restore">
              {tr('note_restore')}
            </button>
            <button type="button" className="destructive" onClick={() => void deleteForever(row)} data-testid="note-delete-forever">
              {tr('note_delete_forever')}
            </button>
          </>
        )}
      </span>
    </div>
  );

  return (
    <section className="view notes-view" data-testid="view-notes">
      <header className="notes-head">
        <h1 className="view-title">{tr('nav_notes')}</h1>
        <div className="notes-sections" role="tablist">
          {(['all', 'trash'] as Section[]).map((s) => (
            <button key={s} type="button" role="tab" aria-selected={section === s} className={section === s ? 'active' : ''} onClick={() => setSection(s)} data-testid={`notes-section-${s}`}>
              {s === 'all' ? tr('note_all') : tr('note_trash')}
              {s === 'trash' && trash.length > 0 && ` (${trash.length})`}
            </button>
          ))}
        </div>
        <span className="notes-head-gap" />
        <button type="button" className="icon-text" onClick={() => void importFile()} data-testid="notes-import">
          <UploadSimple size={ICON} aria-hidden="true" />
          {tr('note_import_file')}
        </button>
        <button type="button" className="primary icon-text" onClick={() => void blank()} data-testid="notes-blank">
          <FilePlus size={ICON} aria-hidden="true" />
          {tr('note_blank')}
        </button>
      </header>
      {section === 'all' ? (
        <div className="notes-filters">
          <input type="search" placeholder={tr('note_search_placeholder')} aria-label={tr('note_search_placeholder')} value={query} onChange={(e) => setQuery(e.target.value)} data-testid="notes-search" />
          <div className="notes-filter-group" role="group">
            {NOTE_FILTERS.map((f) => (
              <button key={f} type="button" aria-pressed={filter === f} className={filter === f ? 'active' : ''} onClick={() => setFilter(f)} data-testid={`notes-filter-${f}`}>
                {tr(`note_filter_${f}`)}
              </button>
            ))}
          </div>
          <label className="spk-sort">
            <span>{tr('note_sort_label')}</span>
            <select value={sort} onChange={(e) => setSort(e.target.value as NoteSort)} data-testid="notes-sort">
              {NOTE_SORTS.map((s) => (
                <option key={s} value={s}>
                  {tr(`note_sort_${s}`)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="icon" title={tr('note_view_grid')} aria-label={tr('note_view_grid')} aria-pressed={layout === 'grid'} onClick={() => setLayout('grid')}>
            <SquaresFour size={ICON} aria-hidden="true" />
          </button>
          <button type="button" className="icon" title={tr('note_view_list')} aria-label={tr('note_view_list')} aria-pressed={layout === 'list'} onClick={() => setLayout('list')} data-testid="notes-layout-list">
            <Rows size={ICON} aria-hidden="true" />
          </button>
        </div>
      ) : (
        <div className="notes-filters">
          <p className="spk-muted" data-testid="notes-trash-hint">
            {tr('note_trash_hint')}
          </p>
          <button type="button" className="destructive" disabled={trash.length === 0} onClick={() => void emptyTrash()} data-testid="notes-empty-trash">
            {tr('note_empty_trash')}
          </button>
        </div>
      )}
      {error && (
        <p className="spk-error" role="alert" data-testid="notes-error">
          {error}
        </p>
      )}
      {info && (
        <p className="notes-info" role="status" data-testid="notes-info">
          {info}
        </p>
      )}
      <div className="notes-body">
        <div className={`notes-list notes-${layout}`} ref={listRef} data-testid="notes-list" aria-busy={!loaded}>
          {loaded && shown.length === 0 && (
            <div className="spk-empty" data-testid="notes-empty">
              {section === 'trash' ? (
                <p>{tr('note_trash_empty')}</p>
              ) : query.trim() ? (
                <p>{tr('note_no_match', { query: query.trim() })}</p>
              ) : (
                <>
                  <p>{tr('note_empty')}</p>
                  <span className="notes-empty-actions">
                    <button type="button" className="primary" onClick={() => void blank()}>
                      {tr('note_blank')}
                    </button>
                    <button type="button" onClick={() => void importFile()}>
                      {tr('note_import_file')}
                    </button>
                  </span>
                </>
              )}
            </div>
          )}
          <div className="notes-list-inner" style={{ height: virtual.getTotalSize() }}>
            {virtual.getVirtualItems().map((v) => (
              <div key={v.key} className="notes-line" style={{ transform: `translateY(${v.start}px)`, height: (layout === 'grid' ? GRID_ROW : LIST_ROW) - 8, gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))` }}>
                {shown.slice(v.index * cols, v.index * cols + cols).map(card)}
              </div>
            ))}
          </div>
        </div>
        {open && section === 'all' && (
          <div className="notes-editor-side">
            <button type="button" className="notes-close" onClick={() => setOpen(null)} data-testid="note-close">
              {tr('note_close')}
            </button>
            <Suspense fallback={<p className="spk-muted">{tr('loading')}</p>}>
              <NoteEditor
                key={open.id}
                note={open}
                focusTitle={open.id === fresh}
                onRenamed={(title) => {
                  setOpen({ ...open, title });
                  void loadAll();
                }}
                onGone={() => {
                  setOpen(null);
                  void refresh();
                }}
              />
            </Suspense>
          </div>
        )}
      </div>
    </section>
  );
}
