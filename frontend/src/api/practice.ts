// Pronunciation practice: the recorder, stored takes and their scores, instant shadowing.
import type { Invoke } from './call';
import type { JsonValue } from './json';

// A sentence card's spoken take as scored; a score that could not be had is null.
export interface SrsAssessment {
  pronScore: number | null;
  accuracyScore: number | null;
  fluencyScore: number | null;
  completenessScore: number | null;
  prosodyScore: number | null;
  status: string;
  suggestedRating: string;
  rawJson: string | null;
}

// A stored take's own scores (all null for a take stored without a scoring service).
export interface TakeScores {
  accuracy_score: number | null;
  fluency_score: number | null;
  completeness_score: number | null;
  pron_score: number | null;
}

// A take as scored and stored: its id, scores, the service's text and status ("Mock" for a take
// stored without a scoring service), and the service's reply as it came.
export interface TakeResult extends TakeScores {
  id: number;
  display_text: string | null;
  status: string;
  raw: JsonValue;
}

// The latest take of a line.
// The latest take of each line of an item, whole.
export type LatestScore = PronunciationAttempt;

// A stored take of a line; `raw_json` and `fidelity_json` are the stored JSON texts.
export interface PronunciationAttempt extends TakeScores {
  id: number;
  subtitle_id: number;
  video_id: number;
  created_at: number;
  language: string;
  reference_text: string;
  audio_path: string | null;
  raw_json: string;
  fidelity_json: string | null;
  composite_score: number | null;
}

export function practiceClient(call: Invoke) {
  return {
    // Joins ranges of media files into one audio file, at a path chosen through a save dialog.
    agentResynthesizeAudio: (a: { pieces: { source_path: string; start_ms: number; end_ms: number; whole: boolean }[]; outPath: string }) =>
      call<null>('agent_resynthesize_audio', a),
    instantShadowFrame: (a: { samples: number[]; sampleRate: number }) => call<null>('instant_shadow_frame', a),
    instantShadowStart: (a: { videoId: number }) => call<null>('instant_shadow_start', a),
    instantShadowStop: () => call<null>('instant_shadow_stop', {}),
    pronRecordStart: () => call<null>('pron_record_start', {}),
    // The take arrives as a "pron-recording-done" event.
    pronRecordStop: () => call<null>('pron_record_stop', {}),
    // The newest takes of a line first.
    pronunciationListAttempts: (a: { subtitleId: number; limit: number }) => call<PronunciationAttempt[]>('pronunciation_list_attempts', a),
    pronunciationLatestScores: (a: { videoId: number }) => call<LatestScore[]>('pronunciation_latest_scores', a),
    pronunciationSaveMock: (a: { audioPath: string; subtitleId: number; videoId: number; referenceText: string; language: string }) =>
      call<TakeResult>('pronunciation_save_mock', a),
    sentenceSrsAssess: (a: { cardId: string; audioPath: string; accessToken: string | null }) => call<SrsAssessment>('sentence_srs_assess', a),
  };
}
