// The learner's media library: the table with its folders, labels and search, adding and
// relinking files, deleting items and the row menu.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ask } from '../../app/confirm';
import { openVideoById } from '../../app/openVideo';
import { invoke } from '../../bridge/invoke';
import { messageDialog, openDialog } from '../../bridge/shell';
import { useShellEvent } from '../../bridge/useShellEvent';
import { useT } from '../../i18n/useT';
import { isTyping } from '../../keyboard/combo';
import { createTypeahead, typeaheadIndex } from '../../keyboard/menuKeys';
import { createDebouncedSearch, type SearchHit } from '../../keyboard/palette';
import { appStore, useApp } from '../../store';
import { browserStorage } from '../../store/storage';
import type { MediaItem } from '../../store/types';
import { LabelEditor } from './LabelEditor';
import { LibrarySidebar } from './LibrarySidebar';
import { LibraryTable } from './LibraryTable';
import { LibraryToast, type LibToast } from './LibraryToast';
import { usePrompt } from './PromptDialog';
import { RowMenu, type RowMenuAction } from './RowMenu';
import {
  addFiles,
  afterDelete,
  askDeleteMany,
  askDeleteOne,
  openFileWithRelinkCheck,
  relinkMissing,
  type DeleteMode,
  type FlowDeps,
} from './flows';
import {
  addResult,
  bulkDeleteResult,
  canOpen,
  clickSelection,
  DEFAULT_SORT,
  filterItems,
  librarySearchHits,
  memoryResult,
  nextSort,
  sortItems,
  type FolderFilter,
  type LibraryFolder,
  type LibraryItem,
  type LibraryLabel,
  type SortState,
} from './rules';
import { api } from '../../api';
import './messages';

export const SEARCH_DELAY_MS = 200;
export const SEARCH_LIMIT = 48;
const EXPANDED_KEY = 'lib.expandedFolders';

function readExpanded(): Set<number> {
  try {
    const v = JSON.parse(browserStorage().getItem(EXPANDED_KEY) ?? '[]');
    return new Set(Array.isArray(v) ? v.filter((x): x is number => Number.isInteger(x)) : []);
  } catch {
    return new Set();
  }
}

// Navigation expands the first time the library shows items, unless the learner chose.
let navExpandedForItems = false;

export function LibraryView() {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const [items, setItems] = useState<LibraryItem[]>([]);
  const [folders, setFolders] = useState<LibraryFolder[]>([]);
  const [labels, setLabels] = useState<LibraryLabel[]>([]);
  const [indexed, setIndexed] = useState<Set<number>>(new Set());
  const [folder, setFolder] = useState<FolderFilter>('all');
  const [labelId, setLabelId] = useState<number | null>(null);
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<SearchHit[] | null>(null);
  const [sort, setSort] = useState<SortState>(DEFAULT_SORT);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [anchor, setAnchor] = useState<number | null>(null);
  const [cursor, setCursor] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ id: number; at: { x: number; y: number } } | null>(null);
  const [labelEditorFor, setLabelEditorFor] = useState<number[] | null>(null);
  const [toast, setToastState] = useState<LibToast | null>(null);
  const [dragging, setDragging] = useState(false);
  const [expanded, setExpanded] = useState<Set<number>>(readExpanded);
  const [renamingFolder, setRenamingFolder] = useState<number | null>(null);
  const [promptElement, prompt] = usePrompt();
  const live = useRef(true);
  const toastId = useRef(0);
  const searchBox = useRef<HTMLInputElement>(null);
  const tableRef = useRef<HTMLDivElement>(null);
  const typeahead = useRef(createTypeahead());
  const marqueeBase = useRef<Set<number> | null>(null);

  const showToast = useCallback((kind: LibToast['kind'], message: string) => {
    if (live.current) setToastState({ id: ++toastId.current, kind, message });
  }, []);

  const deps: FlowDeps = useMemo(
    () => ({
      invoke,
      tr,
      openDialog: (options) => openDialog(options),
      ask,
      // A dialog that cannot show answers as dismissed.
      alert: (message) => messageDialog(message, { kind: 'error' }).catch(() => false),
    }),
    [tr],
  );

  const loadItems = useCallback(async () => {
    try {
      const rows = await api.media.getAllVideos();
      if (live.current) setItems(Array.isArray(rows) ? rows : []);
    } catch (e) {
      console.warn('get_all_videos failed:', e);
      if (live.current) setItems([]);
    }
  }, []);
  const loadFolders = useCallback(async () => {
    try {
      const rows = await api.media.listFolders();
      if (live.current) setFolders(Array.isArray(rows) ? rows : []);
    } catch (e) {
      console.warn('list_folders failed:', e);
    }
  }, []);
  const loadLabels = useCallback(async () => {
    try {
      const rows = await api.media.listLabels();
      if (live.current) setLabels(Array.isArray(rows) ? rows : []);
    } catch (e) {
      console.warn('list_labels failed:', e);
    }
  }, []);
  const loadIndexed = useCallback(async () => {
    try {
      const ids = await api.memory.memoryGetIndexedVideoIds();
      if (live.current) setIndexed(new Set(Array.isArray(ids) ? ids : []));
    } catch (e) {
      console.warn('memory_get_indexed_video_ids failed:', e);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void loadItems();
    void loadFolders();
    void loadLabels();
    void loadIndexed();
    return () => {
      live.current = false;
    };
  }, [loadItems, loadFolders, loadLabels, loadIndexed]);

  useEffect(() => {
    if (items.length === 0 || navExpandedForItems) return;
    navExpandedForItems = true;
    if (browserStorage().getItem('app-nav-expanded') == null) appStore.setState({ navExpanded: true });
  }, [items.length]);

  useShellEvent(true, 'library:refresh', () => void loadItems());
  useShellEvent(true, 'drag-enter', () => setDragging(true));
  useShellEvent(true, 'drag-leave', () => setDragging(false));
  useShellEvent(true, 'drag-drop', () => setDragging(false));
  const memoryRun = useRef<number | null>(null);
  useShellEvent<{ videoId: number; processed: number; total: number; phase: string }>(true, 'memory:progress', (e) => {
    const p = e.payload;
    if (!p || p.videoId !== memoryRun.current) return;
    if (p.phase === 'done') return;
    showToast('running', tr('lib_mem_progress', { processed: p.processed, total: p.total }));
  });

  // Files handed over (the command line, a later launch, a drop on the window).
  const pending = useApp((s) => s.pendingOpenedFiles);
  const adding = useRef(false);
  useEffect(() => {
    if (pending.length === 0 || adding.current) return;
    const paths = [...pending];
    appStore.getState().clearPendingOpenedFiles();
    adding.current = true;
    showToast('running', tr('lib_adding', { n: paths.length }));
    void addFiles(deps, paths, typeof folder === 'number' ? folder : null)
      .then(async ({ added, skipped }) => {
        await loadItems();
        const r = addResult(added, skipped, tr);
        showToast(r.kind, r.message);
      })
      .finally(() => {
        adding.current = false;
      });
  }, [pending, deps, folder, loadItems, showToast, tr]);

  const openInPlayer = useCallback((v: MediaItem) => {
    const s = appStore.getState();
    s.setSelectedMedia(v);
    s.setCurrentView('player');
  }, []);

  const openFile = useCallback(async () => {
    const outcome = await openFileWithRelinkCheck(deps);
    if (outcome.kind === 'cancelled') return;
    if (outcome.kind === 'failed') {
      await loadItems();
      showToast('error', outcome.error);
      return;
    }
    await loadItems();
    await openVideoById(outcome.videoId).catch((e) => showToast('error', String(e)));
  }, [deps, loadItems, showToast]);

  // The frame asks for the file dialog (the menu's Open File, the palette).
  const openRequest = useApp((s) => s.openFileRequest);
  const openConsumed = useApp((s) => s.openFileConsumed);
  useEffect(() => {
    if (openRequest === openConsumed) return;
    appStore.getState().consumeOpenFileRequest();
    void openFile();
  }, [openRequest, openConsumed, openFile]);

  const trySample = async () => {
    try {
      const r = await api.media.importSample();
      browserStorage().setItem('onb-sample-tried', '1');
      await loadItems();
      openInPlayer({ id: r.videoId, path: r.path, title: r.title, activated_path: r.activatedPath, is_enhanced: r.isEnhanced });
    } catch (e) {
      showToast('error', tr('lib_sample_failed', { error: String(e) }));
    }
  };

  // Search: the title filter applies at once; the library search 200 ms after the last key.
  const search = useMemo(
    () =>
      createDebouncedSearch<SearchHit[]>({
        run: (q) => api.search.searchGlobal({ query: q, limit: SEARCH_LIMIT }),
        onAnswer: (_q, answer) => live.current && setHits(answer == null ? null : librarySearchHits(Array.isArray(answer) ? answer : [])),
        onError: (_q, e) => {
          if (!live.current) return;
          setHits(null);
          showToast('error', String(e));
        },
        delayMs: SEARCH_DELAY_MS,
      }),
    [showToast],
  );
  useEffect(() => () => search.cancel(), [search]);

  const rows = useMemo(() => sortItems(filterItems(items, { folder, labelId, text: query }), sort, indexed), [items, folder, labelId, query, sort, indexed]);
  const order = useMemo(() => rows.map((v) => v.id), [rows]);
  const byId = useMemo(() => new Map(items.map((v) => [v.id, v])), [items]);
  const selection = useMemo(() => items.filter((v) => selected.has(v.id)), [items, selected]);

  // "/" (outside text fields) and Ctrl/⌘+F focus the search box.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.modal')) return;
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') {
        e.preventDefault();
        searchBox.current?.focus();
      } else if (e.key === '/' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTyping(e.target)) {
        e.preventDefault();
        searchBox.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const openRow = (v: LibraryItem | undefined) => {
    if (v && canOpen(v)) openInPlayer(v);
  };

  const openMenuFor = (v: LibraryItem, at?: { x: number; y: number }) => {
    let pos = at;
    if (!pos) {
      const r = document.getElementById(`lib-row-${v.id}`)?.getBoundingClientRect();
      pos = r ? { x: r.left + 24, y: r.bottom } : { x: 100, y: 100 };
    }
    setMenu({ id: v.id, at: pos });
  };

  const moveCursor = (to: number, extend: boolean) => {
    if (order.length === 0) return;
    const at = Math.max(0, Math.min(order.length - 1, to));
    const id = order[at];
    setCursor(id);
    if (extend) {
      const r = clickSelection({ selected, anchor: anchor ?? cursor ?? id, order }, id, { toggle: false, range: true });
      setSelected(r.selected);
      setAnchor(r.anchor);
    } else {
      setSelected(new Set([id]));
      setAnchor(id);
    }
  };

  const onTableKey = (e: React.KeyboardEvent) => {
    if (e.nativeEvent.isComposing) return;
    const at = cursor != null ? order.indexOf(cursor) : -1;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      moveCursor(at < 0 ? (step > 0 ? 0 : order.length - 1) : at + step, e.shiftKey);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      openRow(cursor != null ? byId.get(cursor) : undefined);
    } else if (e.key === ' ') {
      e.preventDefault();
      if (cursor == null) return moveCursor(0, false);
      const next = new Set(selected);
      if (next.has(cursor)) next.delete(cursor);
      else next.add(cursor);
      setSelected(next);
      setAnchor(cursor);
    } else if (e.key === 'Escape') {
      if (selected.size === 0) return;
      e.preventDefault();
      setSelected(new Set());
    } else if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      const v = cursor != null ? byId.get(cursor) : undefined;
      if (v) openMenuFor(v);
    } else if (e.key.length === 1 && /\p{L}|\p{N}/u.test(e.key) && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const i = typeaheadIndex(
        rows.map((v) => v.title),
        at,
        typeahead.current.push(e.key),
      );
      if (i >= 0) moveCursor(i, false);
    }
  };

  // ---- changes

  const fail = (key: string, e: unknown) => showToast('error', tr(key, { error: String(e) }));

  const deleteItems = async (targets: LibraryItem[]) => {
    if (targets.length === 0) return;
    const mode: DeleteMode | null = targets.length === 1 ? await askDeleteOne(deps, targets[0]) : await askDeleteMany(deps, targets);
    if (!mode) return;
    let list = items;
    const failed = new Set<number>();
    let leftFiles = 0;
    let lastError = '';
    for (const v of targets) {
      try {
        const left = await api.media.deleteVideo({ videoId: v.id, mode, confirmed: true });
        leftFiles += Array.isArray(left) ? left.length : 0;
        list = afterDelete(list, v.id, mode, Date.now());
        if (mode === 'media_and_data') appStore.getState().removeMediaState(v.path);
        appStore.getState().closeMediaIfDeleted([v.id]);
      } catch (e) {
        failed.add(v.id);
        lastError = String(e);
      }
    }
    if (!live.current) return;
    setItems(list);
    setSelected(failed);
    if (targets.length === 1) {
      if (failed.size > 0) showToast('error', tr('lib_delete_failed', { error: lastError }));
      else if (leftFiles > 0) showToast('error', tr('lib_delete_left_files', { n: leftFiles }));
    } else {
      const r = bulkDeleteResult(targets.length - failed.size, failed.size, tr);
      showToast(r.kind, leftFiles > 0 && failed.size === 0 ? tr('lib_delete_left_files', { n: leftFiles }) : r.message);
    }
    void loadFolders();
    void loadLabels();
  };

  const moveToFolder = async (ids: number[], folderId: number | null) => {
    try {
      if (ids.length === 1) await api.media.setVideoFolder({ videoId: ids[0], folderId });
      else await api.media.setVideosFolder({ videoIds: ids, folderId });
      setItems((list) => list.map((v) => (ids.includes(v.id) ? { ...v, folder_id: folderId } : v)));
      void loadFolders();
    } catch (e) {
      fail('lib_err_move', e);
    }
  };

  const renameItem = async (v: LibraryItem) => {
    const name = await prompt({ title: tr('lib_rename_video'), label: tr('lib_rename_video'), value: v.title, confirmLabel: tr('lib_save') });
    const title = name?.trim();
    if (!title || title === v.title) return;
    try {
      await api.media.setVideoTitle({ videoId: v.id, title });
      setItems((list) => list.map((x) => (x.id === v.id ? { ...x, title } : x)));
    } catch (e) {
      fail('lib_err_rename', e);
    }
  };

  const indexMemory = async (v: LibraryItem) => {
    memoryRun.current = v.id;
    showToast('running', tr('lib_mem_indexing'));
    try {
      const r = await api.memory.memoryIndexVideo({ videoId: v.id });
      showToast('success', memoryResult(r ?? {}, tr));
      void loadIndexed();
    } catch (e) {
      fail('lib_mem_failed', e);
    } finally {
      memoryRun.current = null;
    }
  };

  const removeMemory = async (v: LibraryItem) => {
    try {
      await api.memory.memoryDeleteVideo({ videoId: v.id });
      showToast('success', tr('lib_mem_removed'));
      void loadIndexed();
    } catch (e) {
      fail('lib_mem_remove_failed', e);
    }
  };

  const onMenuAction = (v: LibraryItem, a: RowMenuAction) => {
    switch (a.kind) {
      case 'rename':
        return void renameItem(v);
      case 'labels':
        return setLabelEditorFor(selected.has(v.id) && selected.size > 1 ? [...selected] : [v.id]);
      case 'move':
        return void moveToFolder(selected.has(v.id) && selected.size > 1 ? [...selected] : [v.id], a.folderId);
      case 'memory-index':
        return void indexMemory(v);
      case 'memory-remove':
        return void removeMemory(v);
      case 'delete':
        return void deleteItems(selected.has(v.id) && selected.size > 1 ? selection : [v]);
    }
  };

  const toggleLabel = async (targetIds: number[], label: LibraryLabel, mode: 'add' | 'remove') => {
    try {
      if (targetIds.length === 1) {
        const a = { videoId: targetIds[0], labelId: label.id };
        await (mode === 'add' ? api.media.addLabelToVideo(a) : api.media.removeLabelFromVideo(a));
      } else {
        const a = { videoIds: targetIds, labelId: label.id };
        await (mode === 'add' ? api.media.addLabelToVideos(a) : api.media.removeLabelFromVideos(a));
      }
      setItems((list) =>
        list.map((v) => {
          if (!targetIds.includes(v.id)) return v;
          const others = (v.labels ?? []).filter((l) => l.id !== label.id);
          return { ...v, labels: mode === 'add' ? [...others, { id: label.id, name: label.name, color: label.color }] : others };
        }),
      );
      void loadLabels();
    } catch (e) {
      fail('lib_err_label_change', e);
    }
  };

  const createLabelFor = async (targetIds: number[], name: string) => {
    let id: number;
    try {
      id = await api.media.createLabel({ name, color: null });
    } catch (e) {
      fail('lib_err_create_label', e);
      return;
    }
    await toggleLabel(targetIds, { id, name, color: null }, 'add');
    await loadLabels();
  };

  const newFolder = async () => {
    try {
      const id = await api.media.createFolder({ name: tr('lib_new_folder'), color: null });
      await loadFolders();
      setFolder(id);
      setRenamingFolder(id);
    } catch (e) {
      fail('lib_err_create_folder', e);
    }
  };

  const renameFolderDone = async (id: number, name: string) => {
    setRenamingFolder(null);
    const f = folders.find((x) => x.id === id);
    const n = name.trim();
    if (!f || !n || n === f.name) return;
    try {
      await api.media.renameFolder({ folderId: id, name: n });
      setFolders((list) => list.map((x) => (x.id === id ? { ...x, name: n } : x)));
    } catch (e) {
      fail('lib_err_rename', e);
    }
  };

  const deleteFolder = async (f: LibraryFolder) => {
    const choice = await ask({
      title: tr('lib_delete_folder_title', { name: f.name }),
      body: tr('lib_delete_folder_body'),
      choices: [{ id: 'delete', label: tr('lib_delete_folder'), destructive: true }],
    });
    if (choice !== 'delete') return;
    try {
      await api.media.deleteFolder({ folderId: f.id });
      setItems((list) => list.map((v) => (v.folder_id === f.id ? { ...v, folder_id: null } : v)));
      if (folder === f.id) setFolder('all');
      await loadFolders();
    } catch (e) {
      fail('lib_err_delete', e);
    }
  };

  const toggleExpanded = (id: number) => {
    const next = new Set(expanded);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setExpanded(next);
    browserStorage().setItem(EXPANDED_KEY, JSON.stringify([...next]));
  };

  const newLabel = async () => {
    const name = (await prompt({ title: tr('lib_new_label'), label: tr('lib_label_name'), confirmLabel: tr('lib_save') }))?.trim();
    if (!name) return;
    try {
      await api.media.createLabel({ name, color: null });
      await loadLabels();
    } catch (e) {
      fail('lib_err_create_label', e);
    }
  };

  const renameLabel = async (l: LibraryLabel) => {
    const name = (await prompt({ title: tr('lib_rename_label'), label: tr('lib_label_name'), value: l.name, confirmLabel: tr('lib_save') }))?.trim();
    if (!name || name === l.name) return;
    try {
      await api.media.renameLabel({ labelId: l.id, name });
      await Promise.all([loadLabels(), loadItems()]);
    } catch (e) {
      fail('lib_err_rename_label', e);
    }
  };

  const deleteLabel = async (l: LibraryLabel) => {
    const choice = await ask({
      title: tr('lib_delete_label_title', { name: l.name }),
      body: tr('lib_delete_label_body', { n: l.video_count ?? 0 }),
      choices: [{ id: 'delete', label: tr('lib_delete'), destructive: true }],
    });
    if (choice !== 'delete') return;
    try {
      await api.media.deleteLabel({ labelId: l.id });
      if (labelId === l.id) setLabelId(null);
      await Promise.all([loadLabels(), loadItems()]);
    } catch (e) {
      fail('lib_err_delete_label', e);
    }
  };

  const labelColour = async (l: LibraryLabel, color: string) => {
    try {
      await api.media.setLabelColor({ labelId: l.id, color });
      await Promise.all([loadLabels(), loadItems()]);
    } catch (e) {
      fail('lib_err_label_change', e);
    }
  };

  const reorderLabels = async (ids: number[]) => {
    setLabels((list) => ids.map((id) => list.find((l) => l.id === id)).filter((l): l is LibraryLabel => !!l));
    try {
      await api.media.setLabelOrder({ labelIds: ids });
    } catch (e) {
      await loadLabels();
      fail('lib_reorder_failed', e);
    }
  };

  const relink = async (v: LibraryItem) => {
    const row = await relinkMissing(deps, v);
    if (row && live.current) setItems((list) => list.map((x) => (x.id === v.id ? { ...x, ...row } : x)));
  };

  const openHit = async (h: SearchHit) => {
    if (h.video_id != null) {
      const videoId = h.video_id;
      // Opening tells its own failure; false only keeps the history list open.
      const opened = await openVideoById(videoId, h.seek_secs ?? null).catch(() => false);
      if (opened && h.kind === 'study_note' && appStore.getState().selectedMedia?.id === videoId) {
        appStore.getState().setPendingSubtitleTab('notes');
      }
    } else if (h.note_id != null) {
      const s = appStore.getState();
      s.setLibView('notes');
      s.setPendingNoteId(h.note_id);
    }
  };

  const menuItem = menu ? byId.get(menu.id) : undefined;
  const editorItems = labelEditorFor ? items.filter((v) => labelEditorFor.includes(v.id)) : [];
  const empty = items.length === 0;
  const sampleTried = browserStorage().getItem('onb-sample-tried') === '1';

  return (
    <section className="view library-view" data-testid="view-player">
      <header className="lib-header">
        <h1 className="view-title">{tr('nav_player')}</h1>
        <input
          ref={searchBox}
          type="search"
          className="lib-search"
          placeholder={tr('lib_search_placeholder')}
          aria-label={tr('lib_search_placeholder')}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            search.change(e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && query) {
              e.stopPropagation();
              setQuery('');
              search.change('');
            } else if (e.key === 'ArrowDown') {
              e.preventDefault();
              tableRef.current?.focus();
              if (cursor == null) moveCursor(0, false);
            }
          }}
          data-testid="library-search"
        />
        <div className="lib-actions">
          <button type="button" className="primary" onClick={() => void openFile()} data-testid="open-file">
            {tr('lib_open_file')}
          </button>
          {(!sampleTried || empty) && (
            <button type="button" onClick={() => void trySample()} data-testid="try-sample">
              {tr('lib_try_sample')}
            </button>
          )}
        </div>
      </header>
      <div className="lib-body">
        <LibrarySidebar
          items={items}
          folders={folders}
          labels={labels}
          folder={folder}
          labelId={labelId}
          expanded={expanded}
          renamingFolder={renamingFolder}
          onFolder={setFolder}
          onLabel={setLabelId}
          onToggleExpanded={toggleExpanded}
          onNewFolder={() => void newFolder()}
          onRenameFolder={setRenamingFolder}
          onRenameFolderDone={(id, name) => void renameFolderDone(id, name)}
          onDeleteFolder={(f) => void deleteFolder(f)}
          onDropRow={(id, folderId) => void moveToFolder([id], folderId)}
          onOpenItem={(v) => {
            setCursor(v.id);
            setSelected(new Set([v.id]));
            setAnchor(v.id);
          }}
          onNewLabel={() => void newLabel()}
          onRenameLabel={(l) => void renameLabel(l)}
          onDeleteLabel={(l) => void deleteLabel(l)}
          onLabelColour={(l, c) => void labelColour(l, c)}
          onReorderLabels={(ids) => void reorderLabels(ids)}
        />
        <div className="lib-main">
          {hits && hits.length > 0 && (
            <div className="lib-hits" data-testid="library-search-results">
              <h2>{tr('lib_search_results')}</h2>
              <ul>
                {hits.map((h, i) => (
                  <li key={i}>
                    <button type="button" className="hit" onClick={() => void openHit(h)}>
                      <span className="hit-primary">{h.primary}</span>
                      {h.secondary && <span className="muted"> · {h.secondary}</span>}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {selected.size > 1 && (
            <div className="lib-selection-bar" data-testid="selection-bar">
              <span>{tr('lib_selected', { n: selected.size })}</span>
              <button type="button" onClick={() => setLabelEditorFor([...selected])}>
                {tr('lib_menu_edit_labels')}
              </button>
              <button type="button" className="destructive" onClick={() => void deleteItems(selection)}>
                {tr('lib_delete')}
              </button>
            </div>
          )}
          {empty ? (
            <div className="lib-empty" data-testid="library-empty">
              <h2>{tr('lib_empty_title')}</h2>
              <p className="muted">{tr('lib_empty_hint')}</p>
            </div>
          ) : (
            <LibraryTable
              rows={rows}
              sort={sort}
              indexed={indexed}
              selected={selected}
              cursor={cursor}
              lang={lang}
              tableRef={tableRef}
              onSort={(key) => setSort((s) => nextSort(s, key))}
              onRowClick={(id, mods) => {
                const r = clickSelection({ selected, anchor, order }, id, mods);
                setSelected(r.selected);
                setAnchor(r.anchor);
                setCursor(id);
              }}
              onOpen={openRow}
              onMenu={(v, at) => {
                if (!selected.has(v.id)) {
                  setSelected(new Set([v.id]));
                  setAnchor(v.id);
                }
                setCursor(v.id);
                openMenuFor(v, at);
              }}
              onRelink={(v) => void relink(v)}
              onMarquee={(ids, additive) => {
                if (marqueeBase.current == null) marqueeBase.current = additive ? new Set(selected) : new Set();
                const next = new Set(marqueeBase.current);
                for (const id of ids) next.add(id);
                setSelected(next);
              }}
              onMarqueeEnd={() => {
                marqueeBase.current = null;
              }}
              onKeyDown={onTableKey}
            />
          )}
          {!empty && rows.length === 0 && <p className="muted lib-none">{tr('lib_no_items_here')}</p>}
        </div>
      </div>
      {dragging && (
        <div className="drop-overlay" data-testid="drop-overlay">
          <div>
            <strong>{tr('lib_drop_title')}</strong>
            <p>{tr('lib_drop_hint')}</p>
          </div>
        </div>
      )}
      {menu && menuItem && (
        <RowMenu
          item={menuItem}
          folders={folders}
          indexed={indexed.has(menuItem.id)}
          at={menu.at}
          onClose={() => setMenu(null)}
          onAction={(a) => onMenuAction(menuItem, a)}
        />
      )}
      {labelEditorFor && editorItems.length > 0 && (
        <LabelEditor
          items={editorItems}
          labels={labels}
          onClose={() => setLabelEditorFor(null)}
          onToggle={(l, mode) => toggleLabel(labelEditorFor, l, mode)}
          onCreate={(name) => createLabelFor(labelEditorFor, name)}
        />
      )}
      {promptElement}
      <LibraryToast toast={toast} onClose={() => setToastState(null)} />
    </section>
  );
}
