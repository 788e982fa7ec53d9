// Study: the combined study queue, sentence cards and their review, dictation, streaks, badges,
// daily limits, the dashboard and the card statistics.
import type { CardStats, DayCount, DeckCount, RangeDays, Rating, RateAnswer, StatsCard, VocabStudyCard } from '../store/records';
import type { Progression, Streak } from '../store/types';
import type { Invoke } from './call';

export { RATINGS, type CardStats, type DayCount, type HistogramBin, type Rating, type RateAnswer, type RangeDays, type StatsCard } from '../store/records';

// Which cards a queue call covers: every deck (nothing set), the default deck, or one deck.
export type QueueScope = { deckId?: string; defaultOnly?: boolean };

export interface QueueToday {
  new: number;
  learning: number;
  review: number;
}

export interface DictationToken {
  ref?: string | null;
  typed?: string | null;
  status: string;
}

export interface DictationAnswer {
  id?: number;
  accuracy_score?: number;
  tokens?: DictationToken[];
}

export interface DictationAttempt {
  id: number;
  subtitle_id?: number;
  video_id?: number;
  created_at?: number;
  reference_text?: string;
  typed_text: string;
  accuracy_score: number;
  // The stored word-by-word comparison, as JSON text.
  word_diff_json?: string;
}

export type MineKind = 'shadowing' | 'dictation';

// A value the back end could not compute comes as null.
export interface DayValue {
  day: string;
  value: number | null;
}

export interface DashboardData {
  streakDays: number;
  bestStreak: number;
  todayCount: number;
  totalEvents: number;
  watchTodayMs: number;
  watchTotalMs: number;
  pronCount: number;
  dictationCount: number;
  vocabReviewCount: number;
  shadowReviewCount: number;
  avgPronScore: number | null;
  avgComposite: number | null;
  activityHeatmap: DayCount[];
  dailyActivity: DayCount[];
  pronTrend: DayValue[];
  compositeTrend: DayValue[];
  frozenDays: string[];
}

export interface SentenceStatsCard extends StatsCard {
  text: string;
  cardKind: string;
  videoId: number | null;
  startMs: number;
}

export interface SentenceStats extends CardStats<SentenceStatsCard> {
  suspendedCount: number;
  ratingCounts: { again: number; hard: number; good: number; easy: number };
}

// A sentence card's typed dictation against its text; a token without `ref` is an extra word,
// one without `typed` a missing word.
export interface DictationCheck {
  accuracyScore: number;
  tokens: Required<DictationToken>[];
  suggestedRating: string;
}

// A deck's cards as the combined queue counts them: `vocab_deck_list`'s counts and today's.
export interface StudyDeckCount extends DeckCount {
  // What the deck offers today within the daily limits.
  today: { new: number; learning: number; review: number };
}

export type StudyLimits = {
  newPerDay: number;
  reviewsPerDay: number;
  newOrder: 'afterReviews' | 'mixed' | 'beforeReviews';
  newIgnoresReviewLimit: boolean;
};

// One line of the cues a sentence card was made from.
export interface SubtitleSegment {
  id: number;
  text: string;
  startMs: number;
  endMs: number;
}

// A sentence card (a line to shadow or to take down by ear), with its schedule and organisation.
export interface SentenceCard {
  cardId: string;
  videoId: number | null;
  mediaTitle: string;
  subtitleId: number;
  text: string;
  startMs: number;
  endMs: number;
  source: string;
  lastScore: number | null;
  learningState: string;
  currentStepIndex: number;
  dueAtMs: number | null;
  clipAudioPath: string | null;
  clipImagePath: string | null;
  status: string;
  segments: SubtitleSegment[] | null;
  contextAudioPath: string | null;
  contextText: string | null;
  deckId: string | null;
  deckName: string | null;
  note: string | null;
  tags: string[];
  intervalDays: number;
  lastReviewMs: number | null;
  suspendedAt: number | null;
  createdAt: number;
  cardKind: string;
}

// One card of today's combined queue, in the order it is to be studied.
export type QueueEntry = { kind: 'vocab'; card: VocabStudyCard } | { kind: 'shadowing' | 'dictation'; card: SentenceCard };

export function studyClient(call: Invoke) {
  return {
    badgesMarkCelebrated: (a: { ids: string[] }) => call<Progression>('badges_mark_celebrated', a),
    dashboardGetData: (a: { rangeDays: RangeDays }) => call<DashboardData>('dashboard_get_data', a),
    dictationListAttempts: (a: { subtitleId: number; limit: number }) => call<DictationAttempt[]>('dictation_list_attempts', a),
    dictationSubmit: (a: { subtitleId: number; videoId: number; referenceText: string; typedText: string }) =>
      call<DictationAnswer>('dictation_submit', a),
    instantShadowRecordAttempt: (a: { subtitleId: number; videoId: number; accuracy: number; transcript: string }) =>
      call<{ id: number; xpGranted: boolean; xpDelta?: number }>('instant_shadow_record_attempt', a),
    progressionStatus: () => call<Progression>('progression_status', {}),
    sentenceCardUpdate: (a: { cardId: string; text: string; note: string | null; deckId: string | null; tags: string[] }) =>
      call<null>('sentence_card_update', a),
    // One ready card per kind from the selected lines; the others stay as context audio.
    sentenceMineCreate: (a: { subtitleIds: number[]; targetSubtitleId: number; kinds: MineKind[] }) =>
      call<{ cards: SentenceCard[]; contextAudioPath: string | null; contextText: string }>('sentence_mine_create', a),
    sentenceGetStats: (a: { rangeDays: RangeDays }) => call<SentenceStats>('sentence_get_stats', a),
    sentenceSetCardsDeck: (a: { cardIds: string[]; deckId: string | null }) => call<null>('sentence_set_cards_deck', a),
    sentenceSetCardsSuspended: (a: { cardIds: string[]; suspended: boolean }) => call<null>('sentence_set_cards_suspended', a),
    // Answers how many cards changed.
    sentenceSetCardsTag: (a: { cardIds: string[]; tag: string; add: boolean }) => call<number>('sentence_set_cards_tag', a),
    // [due, total].
    sentenceSrsCount: () => call<[number, number]>('sentence_srs_count', {}),
    sentenceSrsDelete: (a: { cardId: string }) => call<null>('sentence_srs_delete', a),
    sentenceSrsDictationCheck: (a: { cardId: string; typedText: string }) => call<DictationCheck>('sentence_srs_dictation_check', a),
    sentenceSrsList: () => call<SentenceCard[]>('sentence_srs_list', {}),
    sentenceSrsPlayTts: (a: { cardId: string }) => call<null>('sentence_srs_play_tts', a),
    // The next interval of each rating, Again to Easy.
    sentenceSrsPreviewIntervals: (a: { cardId: string }) => call<number[]>('sentence_srs_preview_intervals', a),
    sentenceSrsRate: (a: { cardId: string; rating: Rating }) => call<RateAnswer>('sentence_srs_rate', a),
    sentenceTagDelete: (a: { tag: string }) => call<null>('sentence_tag_delete', a),
    sentenceTagRename: (a: { old: string; new: string }) => call<null>('sentence_tag_rename', a),
    streakSetGoal: (a: { goal: number }) => call<Streak>('streak_set_goal', a),
    streakStatus: () => call<Streak>('streak_status', {}),
    studyLimitsSet: (a: { limits: StudyLimits }) => call<null>('study_limits_set', a),
    // [today's queue over all cards, vocabulary cards + ready sentence cards].
    studyQueueCounts: () => call<[number, number]>('study_queue_counts', {}),
    studyQueueDeckList: () => call<StudyDeckCount[]>('study_queue_deck_list', {}),
    studyQueueDue: (a: QueueScope) => call<QueueEntry[]>('study_queue_due', a),
    studyQueueToday: () => call<QueueToday>('study_queue_today', {}),
    watchAccrue: (a: { videoId: number; activeMs: number }) => call<Streak>('watch_accrue', a),
  };
}
