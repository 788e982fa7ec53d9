// An item's words: the word list, its levels and coverage, word marks and cards made in bulk.
import type { Invoke } from './call';

export interface VocabWord {
  text: string;
  count: number;
  first_start_time?: number;
  avg_confidence: number;
  // The start of each occurrence, in milliseconds.
  occurrences: number[];
  pos?: string | null;
  is_phrase?: boolean;
  kind: string | null;
}

export interface WordRef {
  lemma: string;
  pos?: string | null;
}

export interface CoverageWord {
  lemma: string;
  pos?: string | null;
  cefr?: string | null;
  count: number;
  first_start_ms: number;
}

export interface Coverage {
  level?: string | null;
  total_tokens: number;
  known_tokens: number;
  excluded_tokens: number;
  token_pct: number;
  bands: { band: string; known_types: number; unknown_types: number }[];
  unknown: CoverageWord[];
  known: CoverageWord[];
}

export type WordMark = 'clear' | 'excluded' | 'known' | 'unknown';

export function lexiconClient(call: Invoke) {
  return {
    getVocabulary: (a: { videoId: number }) => call<VocabWord[]>('get_vocabulary', a),
    // Pairs of [word, part of speech or null]; answers the levels by word.
    lookupCefrWithPos: (a: { pairs: (string | null)[][] }) => call<Record<string, { cefr?: string; score: number }>>('lookup_cefr_with_pos', a),
    vocabAddCardsBulk: (a: { videoId: number; words: { lemma: string; pos: string | null }[]; cardTypeId: string | null }) =>
      call<{ created: number; skipped: number; anchors: { subtitleId: number; surfaceForm: string }[]; cardIds: string[] }>('vocab_add_cards_bulk', a),
    vocabCoverage: (a: { videoId: number }) => call<Coverage>('vocab_coverage', a),
    vocabExcludedWords: () => call<WordRef[]>('vocab_excluded_words', {}),
    vocabGetLevel: () => call<string | null>('vocab_get_level', {}),
    vocabHasNlp: (a: { videoId: number }) => call<boolean>('vocab_has_nlp', a),
    vocabMarkWord: (a: { lemma: string; pos: string | null; mark: WordMark }) => call<null>('vocab_mark_word', a),
    // Answers how many words were marked.
    vocabMarkWordsBulk: (a: { words: { lemma: string; pos: string | null }[]; mark: WordMark }) => call<number>('vocab_mark_words_bulk', a),
    vocabRunNlp: (a: { videoId: number; accessToken: string | null }) => call<{ source: string; token_count: number; degraded_reason?: string | null; detail: string | null }>('vocab_run_nlp', a),
    vocabSetLevel: (a: { level: string }) => call<null>('vocab_set_level', a),
    vocabTokenSource: (a: { videoId: number }) => call<string | null>('vocab_token_source', a),
  };
}
