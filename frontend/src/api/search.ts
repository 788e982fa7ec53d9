// The library's global search, and what the AI chat cannot search yet.
import type { Invoke } from './call';

// One hit of `search_global`.
export interface SearchHit {
  kind: string;
  primary: string;
  secondary?: string | null;
  snippet?: string | null;
  video_id?: number | null;
  subtitle_id?: number | null;
  seek_secs?: number | null;
  speaker_id?: string | null;
  note_id?: number | null;
}

// An item the AI chat cannot search yet, with its number of cues: "missing" (never indexed) or
// "outdated" (an index made before the cues were searched in windows).
export interface UnindexedVideo {
  videoId: number;
  title: string;
  cueCount: number;
  reason: 'missing' | 'outdated';
}

export function searchClient(call: Invoke) {
  return {
    memoryUnindexedVideos: () => call<UnindexedVideo[]>('memory_unindexed_videos', {}),
    searchGlobal: (a: { query: string; limit: number }) => call<SearchHit[]>('search_global', a),
  };
}
