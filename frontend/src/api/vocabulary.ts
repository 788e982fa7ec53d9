// Vocabulary cards: making, editing, organising, rating and playing them, their analysis and
// duplicates, the model-written content (answers, IPA, grammar, translations, examples,
// pictures), extraction from an item's cues, and the study note a share sends.
import type {
  Analysis,
  AnalysisProposal,
  CardFields,
  CardStats,
  DeckCount,
  GrammarReading,
  Rating,
  RateAnswer,
  RangeDays,
  StatsCard,
  VocabStudyCard,
} from '../store/records';
import type { ExtractCandidate, Occurrence } from '../store/types';
import type { Invoke } from './call';

export type {
  Analysis,
  AnalysisProposal,
  CardAnalysisSummary,
  CardOccurrence,
  DeckCount,
  GrammarReading,
  VocabStudyCard,
} from '../store/records';

export type Accent = 'us' | 'uk';
export type CardMediaKind = 'image' | 'video';
export type AnalysisDecision = 'new' | 'attach' | 'separate';

// Which card a confirmed analysis went to, and whether it was folded into one already there.
export interface FoldResult {
  cardId: string;
  folded: boolean;
}

export interface VoiceCapture {
  transcript: string;
  vadApplied: boolean;
}

// The words drawn on a card picture; each part is left out when empty.
export interface PictureLayer {
  bubbles?: { side: 'left' | 'right'; text: string }[];
  panels?: { tag: string; caption: string }[];
  bubble?: string;
  caption?: string;
  long?: string;
  point?: string;
  focus?: string[];
  labels?: string[];
}

export interface VisualBrief {
  status: 'ok' | 'ambiguous' | 'not_depictable';
  strategy: string | null;
  scene: string;
  avoid: string[];
  reason: string;
  template?: 'moment' | 'dialogue' | 'before_after' | 'timeline' | 'contrast' | 'sequence' | 'labelled' | 'thought';
  layer?: PictureLayer;
}

// What a card picture was drawn with; `brief` is null when the stored text does not read.
export interface CardImageBrief {
  provider: string;
  model: string;
  style: string;
  brief: VisualBrief | null;
  createdAt: number;
  stale: boolean;
}

export interface StoredCardMedia {
  file: string;
  path: string;
}

export interface CardImageDraw extends StoredCardMedia {
  info: CardImageBrief | null;
}

export interface LlmAnswer {
  definition: string;
  contextualMeaning: string;
  exampleSentences: string[];
  categories: string[];
  verdict: { judgment: 'Correct' | 'Partial' | 'Incorrect'; rationale: string; suggestedCorrection: string | null } | null;
  spokenAnswer: string;
}

// Its `recentCards` are the 20 newest cards.
export type VocabStats = CardStats<StatsCard & { targetWord: string }>;

export interface MergeGroupCard {
  cardId: string;
  targetWord: string;
  surfaceForm: string;
  sentence: string;
  reviews: number;
  lastReviewMs: number | null;
  createdAt: number;
  deckId: string | null;
  deckName: string | null;
  tags: string[];
  userNote: string | null;
  cardTypeId: string | null;
  suspended: boolean;
  hasMedia: boolean;
  hasAudio: boolean;
  ipaUs: string | null;
  ipaUk: string | null;
  forms: number;
  mediaFile: string | null;
  grammar: string | null;
}

// Cards of one word that may be merged, with the one suggested to keep.
export interface MergeGroup {
  lang: string;
  lemma: string;
  upos: string;
  citation: string;
  cards: MergeGroupCard[];
  suggestedSurvivor: string;
}

export interface MergeResult {
  survivor: string;
  merged: number;
}

export interface CardCreated {
  cardId: string;
  created: boolean;
}

// A card as a media's card list shows it.
// A card of an item's list: the whole list record.
export type ListedCard = VocabCardListItem;

// The example-sentence batch of an item.
export interface BatchStatus {
  mediaId: number;
  total: number;
  done: number;
  failed: number;
  running: boolean;
  error?: string | null;
  failedCardIds?: string[];
}

// One model reply read: the candidates kept, and how many were refused as unreadable and as not
// found in their cues.
export interface ExtractValidation {
  candidates: ExtractCandidate[];
  invalid: number;
  unlocated: number;
}

// A stored candidate, with the card made from it (null before one is).
export interface ExtractLoadItem {
  candidate: ExtractCandidate;
  addedCardId: string | null;
}

export type ExtractCue = { number: number; subtitleId: number; text: string };

export interface PictureSettings {
  backend: 'openai' | 'gemini';
  style: 'line_drawing' | 'illustration' | 'photo';
  quality: 'low' | 'medium' | 'high';
  model: string;
}

// Which card each merged field is taken from (null: the survivor's own).
export type MergeChoices = {
  deckFrom: string | null;
  cardTypeFrom: string | null;
  suspendedFrom: string | null;
  ipaFrom: string | null;
  mediaFrom: string | null;
  grammarFrom: string | null;
};

// A card type: a built-in one, or one the learner made.
export interface CardType {
  id: string;
  name: string;
  builtin: boolean;
}

// A card of the whole collection as the browser lists it.
export interface VocabCardListItem extends CardFields {
  cardId: string;
  targetWord: string;
  sentence: string;
  generatedSentence: string | null;
  userNote: string | null;
  intervalDays: number;
  lastReviewMs: number | null;
  createdAt: number;
  hasAudio: boolean;
  deckId: string | null;
  deckName: string | null;
  tags: string[];
  suspendedAt: number | null;
  surfaceForm: string;
  formsCount: number;
  learningState: string;
}

// An analysed card that already holds a word, and how many forms of it the card has.
export interface ExistingCard {
  cardId: string;
  citation: string;
  forms: number;
}

// Whether an analysed word is already held by another card, and whether it can be folded into it.
export interface AnalysisMatch {
  existing: ExistingCard | null;
  foldable: boolean;
}

// Everything the analysis editor shows for one card: its state, word and sentence, the proposed
// analysis (or the error that kept one from being made), each feature with its allowed values,
// and the card it may fold into.
export interface AnalysisView {
  cardId: string;
  state: string;
  surface: string;
  sentence: string;
  lang: string;
  proposed: Analysis | null;
  error: string | null;
  proposedCitation: string | null;
  allowedFeatures: [name: string, values: string[]][];
  existing: ExistingCard | null;
  foldable: boolean;
  foldDropsOrganization: boolean;
}

export interface CardIpa {
  ipaUs: string | null;
  ipaUk: string | null;
}

export interface CardTranslation {
  lang: string;
  sentence: string;
  definition: string;
  contextualMeaning: string;
  examples: string[];
}

type Cards = { cardIds: string[] };
type Card = { cardId: string };

export function vocabularyClient(call: Invoke) {
  return {
    cardTypeList: () => call<CardType[]>('card_type_list', {}),
    // The item's study note as HTML (empty without one).
    getStudyNote: (a: { videoId: number }) => call<string>('get_study_note', a),
    imageSettingsGet: () => call<PictureSettings>('image_settings_get', {}),
    imageSettingsSet: (a: { settings: PictureSettings }) => call<PictureSettings>('image_settings_set', a),
    srsDueTotal: () => call<number>('srs_due_total', {}),
    stopCardTts: () => call<null>('stop_card_tts', {}),
    studyNoteHtmlToMarkdown: (a: { html: string }) => call<string>('study_note_html_to_markdown', a),
    vocabAddCard: (a: { subtitleId: number; targetWord: string; userNote: string | null; cardTypeId: string | null; deckId: string | null }) =>
      call<CardCreated>('vocab_add_card', a),
    vocabAddExtracted: (a: {
      videoId: number;
      explainLang: string;
      candKey: string;
      occurrence: Occurrence;
      analysis: object | null;
      cardTypeId: string | null;
      deckId: string | null;
      spawnExtras: boolean;
    }) => call<CardCreated>('vocab_add_extracted', a),
    vocabAddManualCard: (a: {
      targetWord: string;
      sentence: string;
      userNote: string | null;
      deckId: string | null;
      cardTypeId: string | null;
      mediaFile: string | null;
      mediaKind: CardMediaKind | null;
    }) => call<CardCreated>('vocab_add_manual_card', a),
    vocabAnalysisConfirm: (a: Card & { analysis: AnalysisProposal; decision: AnalysisDecision; attachTo: string | null }) =>
      call<FoldResult>('vocab_analysis_confirm', a),
    vocabAnalysisConfirmMany: (a: Cards) => call<{ confirmed?: number; skipped: string[]; toMerge: number }>('vocab_analysis_confirm_many', a),
    vocabAnalysisGet: (a: Card) => call<AnalysisView>('vocab_analysis_get', a),
    vocabAnalysisMatch: (a: Card & { lemma: string; upos: string }) => call<AnalysisMatch>('vocab_analysis_match', a),
    // Both answer how many cards they changed.
    vocabAnalysisReject: (a: Cards) => call<number>('vocab_analysis_reject', a),
    vocabAnalysisRetry: (a: Cards) => call<number>('vocab_analysis_retry', a),
    vocabCachedAnswer: (a: Card) => call<LlmAnswer | null>('vocab_cached_answer', a),
    vocabCaptureVoice: (a: Card) => call<VoiceCapture>('vocab_capture_voice', a),
    vocabCardImageBrief: (a: { cardId: number; template: string | null }) => call<VisualBrief>('vocab_card_image_brief', a),
    vocabCardImageCancel: (a: { cardId: number }) => call<boolean>('vocab_card_image_cancel', a),
    vocabCardImageDraw: (a: { cardId: number; brief: unknown; scene: unknown; replace: boolean; style: unknown }) =>
      call<CardImageDraw>('vocab_card_image_draw', a),
    vocabCardImageInfo: (a: { cardId: number }) => call<CardImageBrief | null>('vocab_card_image_info', a),
    vocabCardImageSetLayer: (a: { cardId: number; layer: unknown }) => call<CardImageBrief>('vocab_card_image_set_layer', a),
    vocabCardSetOrganization: (a: Card & { deckId: string | null; tags: string[] }) => call<null>('vocab_card_set_organization', a),
    vocabCardsMissingExample: (a: { videoId: number }) => call<string[]>('vocab_cards_missing_example', a),
    // Answers the lemmas that are not words.
    vocabClassifyNonwords: (a: { lemmas: string[] }) => call<string[]>('vocab_classify_nonwords', a),
    vocabClearCardAudio: (a: Card & { accent: Accent }) => call<null>('vocab_clear_card_audio', a),
    // Answers the new deck's id.
    vocabDeckCreate: (a: { name: string }) => call<string>('vocab_deck_create', a),
    vocabDeckDelete: (a: { id: string }) => call<null>('vocab_deck_delete', a),
    vocabDeckList: () => call<DeckCount[]>('vocab_deck_list', {}),
    vocabDeckRename: (a: { id: string; name: string }) => call<null>('vocab_deck_rename', a),
    vocabDeleteCard: (a: Card) => call<null>('vocab_delete_card', a),
    vocabExampleBatchStatus: (a: { mediaId: number }) => call<BatchStatus | null>('vocab_example_batch_status', a),
    vocabExtractAnalyzed: (a: { videoId: number; explainLang: string }) => call<number[]>('vocab_extract_analyzed', a),
    vocabExtractLoad: (a: { videoId: number; explainLang: string }) =>
      call<ExtractLoadItem[]>('vocab_extract_load', a),
    vocabExtractPrompt: (a: { studyLang: string; explainLang: string; level: string }) => call<string>('vocab_extract_prompt', a),
    vocabExtractSave: (a: { videoId: number; lang: string; explainLang: string; cues: ExtractCue[]; candidates: ExtractCandidate[] }) =>
      call<null>('vocab_extract_save', a),
    vocabExtractValidate: (a: { raw: string; cues: ExtractCue[]; lang: string }) => call<ExtractValidation>('vocab_extract_validate', a),
    vocabFillCardGrammar: (a: Card) => call<GrammarReading[]>('vocab_fill_card_grammar', a),
    vocabFillCardIpa: (a: Card) => call<CardIpa>('vocab_fill_card_ipa', a),
    // Answers the text, or a record whose `answer` is the text.
    vocabGenerateAnswer: (a: Card & { userInput: string | null }) => call<LlmAnswer>('vocab_generate_answer', a),
    vocabGenerateExamplesBatch: (a: Cards) => call<{ queued: number; started: boolean }>('vocab_generate_examples_batch', a),
    vocabGetStats: (a: { rangeDays: RangeDays }) => call<VocabStats>('vocab_get_stats', a),
    vocabGetStudyCard: (a: Card) => call<VocabStudyCard>('vocab_get_study_card', a),
    vocabListAllCards: () => call<VocabCardListItem[]>('vocab_list_all_cards', {}),
    vocabListCards: (a: { mediaId: number }) => call<VocabCardListItem[]>('vocab_list_cards', a),
    vocabMergeDismiss: (a: Cards & { lang: string; lemma: string; upos: string }) => call<null>('vocab_merge_dismiss', a),
    vocabMergeEntries: (a: { survivor: string; others: string[]; choices: MergeChoices }) => call<MergeResult>('vocab_merge_entries', a),
    vocabMergeGroups: () => call<MergeGroup[]>('vocab_merge_groups', {}),
    vocabPlayFrontTts: (a: Card & { accessToken: string | null }) => call<null>('vocab_play_front_tts', a),
    vocabPlaySelectionTts: (a: Card & { text: string; accessToken: string | null }) => call<null>('vocab_play_selection_tts', a),
    // The next interval of each rating, Again to Easy.
    vocabPreviewIntervals: (a: Card) => call<number[]>('vocab_preview_intervals', a),
    vocabRateCard: (a: Card & { rating: Rating }) => call<RateAnswer>('vocab_rate_card', a),
    vocabResumeExampleQueue: (a: { mediaId: number }) => call<{ queued: number; started: boolean }>('vocab_resume_example_queue', a),
    vocabSetCardGrammar: (a: Card & { readings: { pos: string; form: string }[] }) => call<GrammarReading[]>('vocab_set_card_grammar', a),
    vocabSetCardIpa: (a: Card & { accent: Accent; ipa: string }) => call<null>('vocab_set_card_ipa', a),
    vocabSetCardMedia: (a: Card & { mediaFile: string | null; mediaKind: CardMediaKind | null }) => call<null>('vocab_set_card_media', a),
    vocabSetCardsDeck: (a: Cards & { deckId: string | null }) => call<null>('vocab_set_cards_deck', a),
    // Answers how many cards changed.
    vocabSetCardsLang: (a: Cards & { lang: string | null }) => call<number>('vocab_set_cards_lang', a),
    vocabSetCardsSuspended: (a: Cards & { suspended: boolean }) => call<null>('vocab_set_cards_suspended', a),
    vocabSetCardsTag: (a: Cards & { tag: string; add: boolean }) => call<null>('vocab_set_cards_tag', a),
    vocabSetCardsType: (a: Cards & { cardTypeId: string }) => call<null>('vocab_set_cards_type', a),
    // Both answer the stored file's name and path.
    vocabStoreCardImage: (a: { imageBytes: number[] }) => call<StoredCardMedia>('vocab_store_card_image', a),
    vocabStoreCardVideo: (a: { sourcePath: string }) => call<StoredCardMedia>('vocab_store_card_video', a),
    vocabTagDelete: (a: { tag: string }) => call<null>('vocab_tag_delete', a),
    vocabTagRename: (a: { old: string; new: string }) => call<null>('vocab_tag_rename', a),
    vocabTranslateCard: (a: Card & { lang: string }) => call<CardTranslation>('vocab_translate_card', a),
    vocabUpdateCard: (a: Card & { targetWord: string; sentence: string; userNote: string | null }) => call<null>('vocab_update_card', a),
    vocabUploadCardAudio: (a: Card & { accent: Accent; sourcePath: string }) => call<null>('vocab_upload_card_audio', a),
  };
}
