// The sidebar's changes: folders made, renamed in place, deleted and opened or closed (kept
// across sessions), labels made, renamed, coloured, reordered and deleted.
import { useState } from 'react';
import { api } from '../../../api';
import { ask } from '../../../shared/confirm';
import { useT } from '../../../i18n/useT';
import { browserStorage } from '../../../store/storage';
import type { LibraryData } from '../data';
import type { Notify } from '../LibraryToast';
import type { PromptRequest } from '../dialogs';
import type { FolderFilter, LibraryFolder, LibraryLabel } from '../rules';

const EXPANDED_KEY = 'lib.expandedFolders';

function readExpanded(): Set<number> {
  try {
    const v = JSON.parse(browserStorage().getItem(EXPANDED_KEY) ?? '[]');
    return new Set(Array.isArray(v) ? v.filter((x): x is number => Number.isInteger(x)) : []);
  } catch {
    return new Set();
  }
}

interface Needs {
  data: LibraryData;
  folder: FolderFilter;
  setFolder: (f: FolderFilter) => void;
  labelId: number | null;
  setLabelId: (id: number | null) => void;
  prompt: (o: PromptRequest) => Promise<string | null>;
  fail: Notify['fail'];
}

export function useSidebarChanges({ data, folder, setFolder, labelId, setLabelId, prompt, fail }: Needs) {
  const tr = useT();
  const { folders, setFolders, setItems, setLabels, loadFolders, loadLabels, loadItems } = data;
  const [expanded, setExpanded] = useState<Set<number>>(readExpanded);
  const [renamingFolder, setRenamingFolder] = useState<number | null>(null);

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

  // The sidebar's props for these changes.
  return {
    expanded,
    renamingFolder,
    onToggleExpanded: toggleExpanded,
    onNewFolder: () => void newFolder(),
    onRenameFolder: setRenamingFolder,
    onRenameFolderDone: (id: number, name: string) => void renameFolderDone(id, name),
    onDeleteFolder: (f: LibraryFolder) => void deleteFolder(f),
    onNewLabel: () => void newLabel(),
    onRenameLabel: (l: LibraryLabel) => void renameLabel(l),
    onDeleteLabel: (l: LibraryLabel) => void deleteLabel(l),
    onLabelColour: (l: LibraryLabel, c: string) => void labelColour(l, c),
    onReorderLabels: (ids: number[]) => void reorderLabels(ids),
  };
}
