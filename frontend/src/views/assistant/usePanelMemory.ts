// The open item goes into the panel's memory once while the page lives, when the panel first
// opens on it with memory on; the line over the chat says so while it runs and for a while after
// it remembered the item.
import { useEffect } from 'react';
import { api } from '../../api';
import { appStore } from '../../store';
import type { AssistantMode } from '../../store/slices/assistant';
import type { PanelModel } from './assistantModel';
import { indexSucceeded } from './rules';

const REMEMBERED_MS = 4000;

export function usePanelMemory(open: boolean, mode: AssistantMode, videoId: number | null, useVideoMemory: boolean, { dispatch }: Pick<PanelModel, 'dispatch'>) {
  useEffect(() => {
    if (!open || mode !== 'media' || videoId == null || !useVideoMemory || appStore.getState().memoryIndexedVideo === videoId) return;
    appStore.getState().setMemoryIndexedVideo(videoId);
    let timer: ReturnType<typeof setTimeout> | null = null;
    dispatch({ type: 'indexStarted' });
    const failed = (why: unknown) => {
      dispatch({ type: 'indexEnded', ok: false });
      console.warn('in-player auto-index failed', why);
    };
    api.memory
      .memoryIndexVideo({ videoId })
      .then((result) => {
        // Without a text-embedding model every window fails and the call still succeeds.
        if (!indexSucceeded(result)) return failed(result);
        dispatch({ type: 'indexEnded', ok: true });
        timer = setTimeout(() => dispatch({ type: 'memoryLineDone' }), REMEMBERED_MS);
      })
      .catch(failed);
    return () => {
      if (timer) clearTimeout(timer);
    };
  }, [open, mode, videoId, useVideoMemory, dispatch]);
}
