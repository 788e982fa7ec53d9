// Media coming into the library: the Open File button and the frame's requests for it, files
// handed over (the command line, a later launch, a drop on the window) and the sample.
import { useCallback, useEffect, useRef } from 'react';
import { api } from '../../api';
import { openVideoById } from '../../shared/openVideo';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { browserStorage } from '../../store/storage';
import type { MediaItem } from '../../store/types';
import { addFiles, openFileWithRelinkCheck, type FlowDeps } from './flows';
import type { Notify } from './LibraryToast';
import { addResult, type FolderFilter } from './rules';

const SAMPLE_TRIED_KEY = 'onb-sample-tried';

export function openInPlayer(v: MediaItem) {
  const s = appStore.getState();
  s.setSelectedMedia(v);
  s.setCurrentView('player');
}

export const sampleTried = () => browserStorage().getItem(SAMPLE_TRIED_KEY) === '1';

interface Needs {
  deps: FlowDeps;
  // Where handed-over files go: the folder being shown, if one is.
  folder: FolderFilter;
  loadItems: () => Promise<void>;
  showToast: Notify['showToast'];
}

export function useIntake({ deps, folder, loadItems, showToast }: Needs) {
  const tr = useT();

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
      browserStorage().setItem(SAMPLE_TRIED_KEY, '1');
      await loadItems();
      openInPlayer({ id: r.videoId, path: r.path, title: r.title, activated_path: r.activatedPath, is_enhanced: r.isEnhanced });
    } catch (e) {
      showToast('error', tr('lib_sample_failed', { error: String(e) }));
    }
  };

  return { openFile, trySample };
}
