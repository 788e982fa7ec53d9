// The library's records as the page holds them: items, folders, labels and the items saved to
// memory, each with the loader that reads it again.
import { useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { api } from '../../api';
import { useShellEvent } from '../../bridge/useShellEvent';
import { appStore } from '../../store';
import type { LibraryFolder, LibraryItem, LibraryLabel } from './rules';

// Reads one list again. A failure is logged and leaves the list as it was, unless `onFail` says
// otherwise; nothing is set once the view is gone.
function reader<T>(live: RefObject<boolean>, command: string, read: () => Promise<T[]>, apply: (rows: T[]) => void, onFail?: () => void) {
  return async () => {
    try {
      const rows = await read();
      if (live.current) apply(Array.isArray(rows) ? rows : []);
    } catch (e) {
      console.warn(`${command} failed:`, e);
      if (onFail && live.current) onFail();
    }
  };
}

export function useLibraryData() {
  const [items, setItems] = useState<LibraryItem[]>([]);
  const [folders, setFolders] = useState<LibraryFolder[]>([]);
  const [labels, setLabels] = useState<LibraryLabel[]>([]);
  const [indexed, setIndexed] = useState<Set<number>>(new Set());
  // False once the view has gone, so late answers change nothing.
  const live = useRef(true);

  const loadItems = useMemo(() => reader(live, 'get_all_videos', () => api.media.getAllVideos(), setItems, () => setItems([])), []);
  const loadFolders = useMemo(() => reader(live, 'list_folders', () => api.media.listFolders(), setFolders), []);
  const loadLabels = useMemo(() => reader(live, 'list_labels', () => api.media.listLabels(), setLabels), []);
  const loadIndexed = useMemo(() => reader(live, 'memory_get_indexed_video_ids', () => api.memory.memoryGetIndexedVideoIds(), (ids) => setIndexed(new Set(ids))), []);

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
    if (items.length > 0) appStore.getState().expandNavForItems();
  }, [items.length]);

  useShellEvent(true, 'library:refresh', () => void loadItems());

  return { live, items, setItems, folders, setFolders, labels, setLabels, indexed, loadItems, loadFolders, loadLabels, loadIndexed };
}

export type LibraryData = ReturnType<typeof useLibraryData>;
