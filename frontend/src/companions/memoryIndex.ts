// Automatic memory indexing: 4 s after a media item becomes the selected one (and only if it is
// still selected then), `memory_index_video` runs once per item for the page's life.
import { appStore } from '../store';
import { api } from '../api';

export const INDEX_DELAY_MS = 4000;

export function startMemoryAutoIndex(): () => void {
  const indexed = new Set<number>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let current: number | null = null;
  const arm = (id: number | null) => {
    if (id === current) return;
    current = id;
    if (timer) clearTimeout(timer);
    timer = null;
    if (id == null || indexed.has(id)) return;
    timer = setTimeout(() => {
      timer = null;
      indexed.add(id);
      api.memory.memoryIndexVideo({ videoId: id }).catch((e) => console.warn('auto-index of video memory failed', e));
    }, INDEX_DELAY_MS);
  };
  arm(appStore.getState().selectedMedia?.id ?? null);
  const stop = appStore.subscribe((s) => arm(s.selectedMedia?.id ?? null));
  return () => {
    stop();
    if (timer) clearTimeout(timer);
  };
}
