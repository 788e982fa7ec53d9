// Prosody: comparing a take with the speaker (locally or in the cloud), the stored composite
// score, and the learner model's skill axes and signals.
import type { Invoke } from './call';
import type { JsonValue } from './json';

// A pitch contour: one value per frame of `frame_ms`, in semitones from 440 Hz, -1 for a frame
// without voiced pitch (null for one that is not a number); the range over the voiced frames.
export interface Contour {
  frame_ms: number;
  semitones: (number | null)[];
  min_semi: number;
  max_semi: number;
}

// The local comparison's answer: both loudness envelopes (0..1), both contours, pitch similarity
// and timing (each 0..100), and the length of both speeches after trimming silence.
export interface ShadowComparison {
  refPeaks: number[];
  userPeaks: number[];
  pitch: { reference: Contour; user: Contour; similarity: number | null };
  timing: number | null;
  refMs: number;
  userMs: number;
}

export interface PhonemeScore {
  expected_ipa: string;
  accuracy: number;
  candidates: { ipa: string; confidence: number }[];
  char_start: number | null;
  char_end: number | null;
  worse_than_ref: boolean | null;
  tip: string | null;
  vs_ref: string | null;
}

export interface BreakdownWord {
  text: string;
  phonemes: PhonemeScore[];
  expected_word: string | null;
  align_confidence: number | null;
}

// The comparison service's report, carried as it sent it; the meaning of its values is the
// service's. `detail`, `ref_value` and `learner_value` are whatever JSON it gave.
export interface CompareReport {
  status: string;
  reason: string | null;
  overall: number | null;
  completeness_factor?: number;
  dimensions: Record<string, { score: number | null; n_compared: number; n_issues: number; detail?: JsonValue }>;
  findings: {
    word_index_ref: number | null;
    word_text: string;
    dimension: string;
    severity: string;
    ref_value: JsonValue;
    learner_value: JsonValue;
    message_key: string;
    tip: string | null;
  }[];
}

// The prosody of one word of a recording: its times in ms, pitch contour, norms and syllables,
// and whether its stressed syllable is the target one (null when that cannot be told).
export interface WordProsody {
  text: string;
  start_ms: number;
  end_ms: number;
  contour: (number | null)[];
  pitch_norm: number | null;
  energy_norm: number | null;
  syllables: { text: string; prominence: number | null; is_target: boolean; is_realized: boolean }[];
  stress_match: boolean | null;
}

// The cloud comparison's answer; `attempt_id` is null when the take could not be stored, and
// `accuracy` when no phoneme was scored.
export interface CloudComparison {
  report: CompareReport;
  fidelity: { available: boolean; reference_words: WordProsody[]; user_words: WordProsody[] };
  phoneme_breakdown: BreakdownWord[];
  attempt_id: number | null;
  accuracy: number | null;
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
  vocab?: { total?: number; mature?: number; due_now?: number; reviewed_today?: number } | null;
  diversity?: { mtld?: number | null; trend?: number | null; days?: number } | null;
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
