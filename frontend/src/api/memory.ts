// The memory of the library the AI chat searches: which items are indexed, indexing and
// forgetting an item; and the learner's weak points the sessions recorded.
import type { Invoke } from './call';

export interface WeakPointTotal {
  category: string;
  total: number;
  sessions?: number;
}

// One passage the memory search found: a subtitle excerpt or a note, with where it came from.
export interface MemoryHit {
  id: string | number;
  sourceType?: string;
  text?: string;
  // 0 for a note that stands alone, whose title then comes as `videoTitle`.
  videoId?: number | null;
  videoTitle?: string | null;
  startTime?: number | null;
  endTime?: number | null;
  score?: number;
}

// Similar mistakes of a speaker grouped together, the largest first.
export interface MistakeCluster {
  category: string;
  size: number;
  representative: string;
  examples: string[];
}

// What indexing an item did; `error` is the first failure's text when windows failed.
export interface MemoryIndexResult {
  indexed: number;
  skipped: number;
  errors: number;
  error?: string;
}

export function memoryClient(call: Invoke) {
  return {
    // The corrections of one session: a count per category, recorded once.
    agentWeakpointsRecord: (a: { speakerId: string; videoId: number | null; sessionMs: number; counts: Record<string, number> }) =>
      call<null>('agent_weakpoints_record', a),
    agentWeakpointsSummary: (a: { speakerId: string }) => call<WeakPointTotal[]>('agent_weakpoints_summary', a),
    agentMistakesRecord: (a: { speakerId: string; items: { text: string; category: string; video_id: number }[] }) => call<null>('agent_mistakes_record', a),
    agentMistakesClusters: (a: { speakerId: string; minSize: number; limit: number }) => call<MistakeCluster[]>('agent_mistakes_clusters', a),
    // The learner's own store of expressions worth keeping, recommended by closeness to texts.
    savedExpressionAdd: (a: { speakerId: string; text: string }) => call<null>('saved_expression_add', a),
    savedExpressionRecommend: (a: { speakerId: string; queries: string[]; limit: number }) =>
      call<{ text: string; score: number }[]>('saved_expression_recommend', a),
    agentWeakpointsGlobal: () => call<WeakPointTotal[]>('agent_weakpoints_global', {}),
    memoryDeleteVideo: (a: { videoId: number }) => call<null>('memory_delete_video', a),
    memoryGetIndexedVideoIds: () => call<number[]>('memory_get_indexed_video_ids', {}),
    // Per item: the chunks its ledger expects and those that are in the index.
    memoryHealth: () => call<{ videoId: number; title: string; metaCount: number; actualCount: number }[]>('memory_health', {}),
    memorySearch: (a: { query: string; topK: number; sourceTypes?: string[]; videoId?: number }) => call<MemoryHit[]>('memory_search', a),
    memoryIndexVideo: (a: { videoId: number }) => call<MemoryIndexResult>('memory_index_video', a),
    memoryReindexVideo: (a: { videoId: number }) => call<MemoryIndexResult>('memory_reindex_video', a),
  };
}
