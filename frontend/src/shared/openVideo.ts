import { appStore } from '../store';
import { api } from '../api';

// Opens a library item by id in the player layout; nothing happens when no item has that id.
export async function openVideoById(videoId: number, seekSecs?: number | null): Promise<boolean> {
  const item = await api.media.getVideoById({ videoId });
  if (!item) return false;
  const s = appStore.getState();
  if (seekSecs != null) s.setPendingSeekSecs(seekSecs);
  s.setSelectedMedia(item);
  s.setCurrentView('player');
  return true;
}
