// Prosody: comparing a take with the speaker (locally or in the cloud), the stored composite
// score, and the learner model's skill axes and signals.
import type { Invoke } from './call';

export interface Contour {
  semitones?: number[] | null;
}

// The local comparison's answer: pitch similarity and timing, each 0..100.
export interface ShadowComparison {
  pitch?: { similarity?: number | null; reference?: Contour | null; user?: Contour | null } | null;
  timing?: number | null;
  [k: string]: unknown;
}

export interface PhonemeScore {
  expected_ipa?: string;
  accuracy?: number;
  tip?: string | null;
}

export interface BreakdownWord {
  text?: string;
  phonemes?: PhonemeScore[];
}

// The cloud comparison's answer.
export interface CloudComparison {
  report?: { overall?: number | null; [k: string]: unknown } | null;
  phoneme_breakdown?: BreakdownWord[] | null;
  attempt_id?: number | null;
  accuracy?: number | null;
  [k: string]: unknown;
}

export interface WeakItem {
  label: string;
  count?: number;
  score?: number | null;
}

// One skill axis of the learner model; null in the summary for an axis without data.
export interface AxisSummary {
  score?: number | null;
  trend?: number | null;
  attempts?: number;
  weak_items?: WeakItem[];
  // Where the axis started, how far it moved since, and what retrying a line gains.
  trajectory?: { initial_score?: number | null; growth?: number | null; retry_gain?: number | null; retry_items?: number } | null;
}

export interface LearnerSignals {
  vocab?: { total?: number; mature?: number; due_now?: number } | null;
  diversity?: { mtld?: number | null; trend?: number | null } | null;
}

export function prosodyClient(call: Invoke) {
  return {
    // Answers how many of the lines were analysed; progress comes as "prosody-card-progress".
    analyzeSubtitleProsody: (a: { videoId: number; videoPath: string; subtitleIds: number[]; accessToken: string }) =>
      call<number>('analyze_subtitle_prosody', a),
    hasProsodyWords: (a: { videoId: number }) => call<boolean>('has_prosody_words', a),
    learnerAxesSummary: () => call<Record<string, AxisSummary | null>>('learner_axes_summary', {}),
    learnerSignalsSummary: () => call<LearnerSignals>('learner_signals_summary', {}),
    prosodySubtitlesAvailable: () => call<boolean>('prosody_subtitles_available', {}),
    pronunciationSetComposite: (a: { attemptId: number; compositeScore: number }) => call<null>('pronunciation_set_composite', a),
    // Read by the sentence study's reader.
    sentenceSrsShadowCompare: (a: { cardId: string; audioPath: string }) => call<ShadowComparison>('sentence_srs_shadow_compare', a),
    subtitleProsodyCompare: (a: { subtitleId: number; audioPath: string; referenceText: string; accessToken: string }) =>
      call<CloudComparison>('subtitle_prosody_compare', a),
    subtitleShadowCompare: (a: { subtitleId: number; audioPath: string }) => call<ShadowComparison>('subtitle_shadow_compare', a),
  };
}
