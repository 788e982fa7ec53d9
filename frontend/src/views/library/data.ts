// The library's records as the page holds them: items, folders, labels and the items saved to
// memory, each with the loader that reads it again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../api';
import { useShellEvent } from '../../bridge/useShellEvent';
import { appStore } from '../../store';
import { browserStorage } from '../../store/storage';
import type { LibraryFolder, LibraryItem, LibraryLabel } from './rules';

// Navigation expands the first time the library shows items, unless the learner chose.
let navExpandedForItems = false;

export function useLibraryData() {
  const [items, setItems] = useState<LibraryItem[]>([]);
  const [folders, setFolders] = useState<LibraryFolder[]>([]);
  const [labels, setLabels] = useState<LibraryLabel[]>([]);
  const [indexed, setIndexed] = useState<Set<number>>(new Set());
  // False once the view has gone, so late answers change nothing.
  const live = useRef(true);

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

  return { live, items, setItems, folders, setFolders, labels, setLabels, indexed, loadItems, loadFolders, loadLabels, loadIndexed };
}

export type LibraryData = ReturnType<typeof useLibraryData>;
