// The tracked speakers' lexical measures. The answers are read by the speech-analysis section's
// own readers.
import type { Invoke } from './call';

export function languageMetricsClient(call: Invoke) {
  return {
    langAddAllVideosForSpeaker: (a: { speakerId: string }) => call<unknown>('lang_add_all_videos_for_speaker', a),
    langAddTrackedSpeaker: (a: { speakerId: string; isSelf: boolean }) => call<unknown>('lang_add_tracked_speaker', a),
    langGetAggregatedMetrics: (a: { speakerId: string; periodType: 'week' | 'month' | 'year'; start: string; end: string }) =>
      call<unknown>('lang_get_aggregated_metrics', a),
    langGetDailyMetrics: (a: { speakerId: string; startDate: string; endDate: string }) => call<unknown>('lang_get_daily_metrics', a),
    langListTrackedSpeakers: () => call<unknown>('lang_list_tracked_speakers', {}),
    langRemoveTrackedSpeaker: (a: { speakerId: string }) => call<unknown>('lang_remove_tracked_speaker', a),
    langRunBatch: () => call<unknown>('lang_run_batch', {}),
  };
}
