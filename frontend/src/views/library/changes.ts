// The changes to items from the row menu, the selection bar, the label editor and drops on a
// folder: delete, move, rename, labels, memory and relinking.
import { useRef } from 'react';
import { api } from '../../api';
import { useShellEvent } from '../../bridge/useShellEvent';
import { useT } from '../../i18n/useT';
import { appStore } from '../../store';
import type { LibraryData } from './data';
import type { Dialogs, RowMenuAction } from './dialogs';
import { afterDelete, askDeleteMany, askDeleteOne, relinkMissing, type DeleteMode, type FlowDeps } from './flows';
import type { Notify } from './LibraryToast';
import { bulkDeleteResult, memoryResult, type LibraryItem, type LibraryLabel } from './rules';
import type { Selection } from './table';

interface Needs {
  data: LibraryData;
  selection: Pick<Selection, 'selected' | 'setSelected' | 'selection'>;
  dialogs: Pick<Dialogs, 'prompt' | 'editLabels'>;
  deps: FlowDeps;
  notify: Notify;
}

export function useItemChanges({ data, selection: sel, dialogs, deps, notify }: Needs) {
  const tr = useT();
  const { live, items, setItems, loadFolders, loadLabels, loadIndexed } = data;
  const { selected, setSelected, selection } = sel;
  const { showToast, fail } = notify;

  const memoryRun = useRef<number | null>(null);
  useShellEvent<{ videoId: number; processed: number; total: number; phase: string }>(true, 'memory:progress', (e) => {
    const p = e.payload;
    if (!p || p.videoId !== memoryRun.current) return;
    if (p.phase === 'done') return;
    showToast('running', tr('lib_mem_progress', { processed: p.processed, total: p.total }));
  });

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
      else if (leftFiles > 0) showToast('error', tr('lib_delete_left_files', { n: leftFiles }, leftFiles));
    } else {
      const r = bulkDeleteResult(targets.length - failed.size, failed.size, tr);
      showToast(r.kind, leftFiles > 0 && failed.size === 0 ? tr('lib_delete_left_files', { n: leftFiles }, leftFiles) : r.message);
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
    const name = await dialogs.prompt({ title: tr('lib_rename_video'), label: tr('lib_rename_video'), value: v.title, confirmLabel: tr('lib_save') });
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

  // A menu on a chosen row acts on the whole selection; on another row, on that row alone.
  const onMenuAction = (v: LibraryItem, a: RowMenuAction) => {
    const many = selected.has(v.id) && selected.size > 1;
    switch (a.kind) {
      case 'rename':
        return void renameItem(v);
      case 'labels':
        return dialogs.editLabels(many ? [...selected] : [v.id]);
      case 'move':
        return void moveToFolder(many ? [...selected] : [v.id], a.folderId);
      case 'memory-index':
        return void indexMemory(v);
      case 'memory-remove':
        return void removeMemory(v);
      case 'delete':
        return void deleteItems(many ? selection : [v]);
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

  const relink = async (v: LibraryItem) => {
    const row = await relinkMissing(deps, v);
    if (row && live.current) setItems((list) => list.map((x) => (x.id === v.id ? { ...x, ...row } : x)));
  };

  return {
    onMenuAction,
    deleteSelection: () => void deleteItems(selection),
    editSelectionLabels: () => dialogs.editLabels([...selected]),
    onDropRow: (id: number, folderId: number | null) => void moveToFolder([id], folderId),
    onRelink: (v: LibraryItem) => void relink(v),
    toggleLabel,
    createLabelFor,
  };
}
