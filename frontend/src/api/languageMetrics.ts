// The tracked speakers' lexical measures.
import type { Invoke } from './call';

export interface TrackedSpeaker {
  id: number;
  speakerId: string;
  displayLabel: string | null;
  isSelf: boolean;
  colorHint: string | null;
  isActive: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface TrackedSpeakerListItem extends TrackedSpeaker {
  speakerName: string;
  speakerImage: string | null;
  mediaCount: number;
}

// The measures both metric rows share; the optional ones need enough tokens.
export interface LexicalMeasures {
  ttr: number;
  mattr: number | null;
  mtld: number | null;
  vocdD: number | null;
  avgWordLength: number | null;
  avgSentenceLength: number | null;
}

export interface DailyMetrics extends LexicalMeasures {
  id: number;
  sourceId: number;
  speakerId: string;
  speechDate: string;
  tokens: number;
  types: number;
  isReliable: boolean;
  computedAt: number;
}

export interface AggregatedMetrics extends LexicalMeasures {
  id: number;
  speakerId: string;
  periodType: string;
  periodKey: string;
  periodStart: string;
  periodEnd: string;
  sourceCount: number;
  totalTokens: number;
  totalTypes: number;
  computedAt: number;
}

export interface AddAllVideosResult {
  added: number;
  speakerId: string;
}

export interface BatchRunResult {
  processedCount: number;
  errorCount: number;
  affectedPeriods: number;
  durationMs: number;
}

export function languageMetricsClient(call: Invoke) {
  return {
    langAddAllVideosForSpeaker: (a: { speakerId: string }) => call<AddAllVideosResult>('lang_add_all_videos_for_speaker', a),
    langAddTrackedSpeaker: (a: { speakerId: string; isSelf: boolean }) => call<TrackedSpeaker>('lang_add_tracked_speaker', a),
    langGetAggregatedMetrics: (a: { speakerId: string; periodType: 'week' | 'month' | 'year'; start: string; end: string }) =>
      call<AggregatedMetrics[]>('lang_get_aggregated_metrics', a),
    langGetDailyMetrics: (a: { speakerId: string; startDate: string; endDate: string }) => call<DailyMetrics[]>('lang_get_daily_metrics', a),
    langListTrackedSpeakers: () => call<TrackedSpeakerListItem[]>('lang_list_tracked_speakers', {}),
    langRemoveTrackedSpeaker: (a: { speakerId: string }) => call<null>('lang_remove_tracked_speaker', a),
    langRunBatch: () => call<BatchRunResult>('lang_run_batch', {}),
  };
}
