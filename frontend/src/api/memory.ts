// The memory of the library the AI chat searches: which items are indexed, indexing and
// forgetting an item; and the learner's weak points the sessions recorded.
import type { Invoke } from './call';

export interface WeakPointTotal {
  category: string;
  total: number;
  sessions?: number;
}

export function memoryClient(call: Invoke) {
  return {
    agentWeakpointsGlobal: () => call<WeakPointTotal[]>('agent_weakpoints_global', {}),
    memoryDeleteVideo: (a: { videoId: number }) => call<null>('memory_delete_video', a),
    memoryGetIndexedVideoIds: () => call<number[]>('memory_get_indexed_video_ids', {}),
    memoryIndexVideo: (a: { videoId: number }) => call<{ indexed?: number; skipped?: number; errors?: number }>('memory_index_video', a),
  };
}
