// The records that the clients and the store both hold: a card as study shows it, its analysis,
// the ratings and their answer, the card statistics both card kinds answer, a stored
// conversation's list row. Written once here, below both, so that neither takes them from the
// other and the study and vocabulary clients do not take them from each other.

// The ratings a review answers with, from the weakest.
export const RATINGS = ['Again', 'Hard', 'Good', 'Easy'] as const;

export type Rating = (typeof RATINGS)[number];

// A card's schedule after a rating.
export interface RateAnswer {
  learningState: string;
  currentStepIndex: number;
  dueAtMs: number | null;
}

export interface DayCount {
  day: string;
  count: number;
}

export interface HistogramBin {
  x: number;
  count: number;
}

// One of the newest cards in a statistics answer, as both card kinds tell it.
export interface StatsCard {
  cardId: string;
  mediaTitle: string;
  learningState: string;
  intervalDays: number;
  difficulty: number | null;
  stability: number | null;
  dueAtMs: number | null;
  createdAt: number;
}

// The statistics both card kinds answer (`sentence_get_stats`, `vocab_get_stats`).
export interface CardStats<Card extends StatsCard> {
  total: number;
  newCount: number;
  learningCount: number;
  relearningCount: number;
  youngCount: number;
  matureCount: number;
  dueNow: number;
  todayReviewed: number;
  dailyReviews: DayCount[];
  dailyAdded: DayCount[];
  heatmap: DayCount[];
  intervalHistogram: HistogramBin[];
  difficultyHistogram: HistogramBin[];
  stabilityHistogram: HistogramBin[];
  recentCards: Card[];
}

export type RangeDays = 30 | 90 | 365;

export interface DeckCount {
  id: string | null;
  name: string;
  total: number;
  due: number;
}

export interface GrammarReading {
  pos: string;
  form: string;
}

export type AnalysisProposal = {
  entryKind: string;
  lemma: string;
  upos: string;
  lexicalFeatures: Record<string, string>;
  occurrenceFeatures: Record<string, string>;
  uncertainty: string | null;
};

// A lexical analysis as the back end writes it: `uncertainty` only when there is one.
export type Analysis = Omit<AnalysisProposal, 'uncertainty'> & { uncertainty?: string };

// The analysis a card carries inline in the lists and the study card.
export interface CardAnalysisSummary {
  analysisState: string;
  lemma: string | null;
  upos: string | null;
  lexicalFeatures: Record<string, string>;
  citation: string | null;
  proposedAnalysis: Analysis | null;
  proposedCitation: string | null;
  analysisError: string | null;
}

// What the card list and the study card both tell of a card: its picture or clip, its
// pronunciation, grammar, type and language, and its analysis.
export interface CardFields extends CardAnalysisSummary {
  mediaPath: string | null;
  mediaKind: string | null;
  ipaUs: string | null;
  ipaUk: string | null;
  hasAudioUs: boolean;
  hasAudioUk: boolean;
  grammar: GrammarReading[];
  cardTypeId: string | null;
  lang: string | null;
  langSource: string | null;
}

// One form of a card's word met in a sentence.
export interface CardOccurrence {
  surface: string;
  sentence: string;
  sourceTitle: string | null;
  features: Record<string, string>;
  isPrimary: boolean;
}

// A card as study shows it; `targetSpan` is where the word sits in `subtitleText`.
export interface VocabStudyCard extends CardFields {
  cardId: string;
  mediaTitle: string;
  subtitleText: string;
  targetWord: string;
  surfaceForm: string;
  targetSpan: [number, number];
  learningState: string;
  currentStepIndex: number;
  dueAtMs: number | null;
  generatedSentence: string | null;
  generatedTarget: string | null;
  audioPath: string | null;
  forms: CardOccurrence[];
}

// What a stored conversation's list row and its whole record both carry.
export type ConversationHead = {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  summary: string | null;
};

export interface ConversationSummary extends ConversationHead {
  messageCount: number;
  lastRole: string | null;
  lastContent: string | null;
}
