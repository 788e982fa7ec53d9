// The Data section's index work: indexing the listed items one by one (stoppable between items),
// and rebuilding an item's index, then watching the health list until it has caught up.
import type { Invoke } from '../api';
import { apiOf } from '../api';
import { embeddingModelMissing } from '../shared/assistant/memoryModel';

export const HEALTH_POLLS = 5;
export const HEALTH_POLL_MS = 700;

export async function indexEach(
  invoke: Invoke,
  ids: readonly number[],
  o: { stopped(): boolean; onProgress(done: number, total: number): void },
): Promise<{ done: number; failed: number; noModel: boolean }> {
  const api = apiOf(invoke);
  let done = 0;
  let failed = 0;
  // Some item failed for want of a text-embedding model.
  let noModel = false;
  o.onProgress(0, ids.length);
  for (const videoId of ids) {
    if (o.stopped()) break;
    try {
      const r = await api.memory.memoryIndexVideo({ videoId });
      if ((r?.errors ?? 0) > 0) {
        failed++;
        noModel ||= embeddingModelMissing(r?.error);
      }
    } catch (e) {
      console.warn('memory_index_video failed:', e);
      failed++;
      noModel ||= embeddingModelMissing(e);
    }
    o.onProgress(++done, ids.length);
  }
  return { done, failed, noModel };
}

export type HealthRow = { videoId: number; title: string; metaCount: number; actualCount: number };

export const underIndexed = (rows: readonly HealthRow[]) => rows.filter((r) => r.actualCount < r.metaCount);

// Rebuilds one item, then reads the health list until the item is whole, at most five times.
export async function rebuildAndWatch(
  invoke: Invoke,
  videoId: number,
  sleep: (ms: number) => Promise<void> = (ms) => new Promise((r) => setTimeout(r, ms)),
): Promise<{ indexed: number; errors: number; health: HealthRow[] | null }> {
  const api = apiOf(invoke);
  const r = await api.memory.memoryReindexVideo({ videoId });
  let health: HealthRow[] | null = null;
  for (let i = 0; i < HEALTH_POLLS; i++) {
    await sleep(HEALTH_POLL_MS);
    // A missed poll keeps the last health; the next poll reads it again.
    health = await api.memory.memoryHealth().catch(() => health);
    const row = health?.find((h) => h.videoId === videoId);
    if (!row || row.actualCount >= row.metaCount) break;
  }
  return { indexed: r?.indexed ?? 0, errors: r?.errors ?? 0, health };
}
