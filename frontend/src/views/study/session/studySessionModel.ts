// The study session's state over the card shown, as one record, and what each thing the learner
// does (and each answer of the back end) makes of it: the card's side, the typed answer and its
// verdict, the written answer, the rating's previews and its save, answering aloud and the card's
// speech. Which key does what on a card is a rule here too.
import { checkTypedAnswer, RATINGS, type AnswerVerdict, type Rating, type StudyItem, type StudyKind } from '../../../store/slices/study';
import { unless } from '../../../shared/reducer';

export type Side = 'front' | 'back';
export type Aloud = 'idle' | 'listening' | 'writing';

export interface SessionState {
  // The card the rest is about; another one starts on its front with nothing of this one's.
  cardKey: string;
  side: Side;
  // The written answer of a word card; null while it is prepared.
  answer: string | null;
  answerError: string | null;
  // What each rating would give, in milliseconds; null without the previews.
  intervals: number[] | null;
  saveError: string | null;
  typed: string;
  verdict: AnswerVerdict | null;
  // A rating is being saved; it outlasts its card, which leaves once it is saved.
  rating: boolean;
  aloud: Aloud;
  // Each answer aloud has its number; one stopped, or of a card gone, has an older one, and what
  // it hears later is dropped.
  aloudRun: number;
  heard: string | null;
  aloudError: string | null;
  aloudStopped: boolean;
  // The card's front is being spoken; like a rating, the speech outlasts its card.
  speaking: boolean;
  speakError: string | null;
}

export type SessionEvent =
  | { type: 'cardShown'; cardKey: string }
  // The previews and the written answer of the card `cardKey`: those of a card already gone
  // change nothing.
  | { type: 'intervalsRead'; cardKey: string; intervals: number[] | null }
  | { type: 'answerWritten'; cardKey: string; answer: string }
  | { type: 'answerFailed'; cardKey: string; error: string }
  | { type: 'retryAnswer' }
  | { type: 'type'; text: string }
  // `checked`: Check compares even an empty answer; a plain reveal compares only what was typed.
  | { type: 'showAnswer'; card: StudyItem | null; checked?: boolean }
  | { type: 'rate' }
  | { type: 'rateFailed'; error: string }
  | { type: 'rateEnded' }
  | { type: 'answerAloud' }
  | { type: 'heard'; run: number; text: string }
  | { type: 'aloudAnswered'; run: number; answer: string }
  | { type: 'aloudFailed'; run: number; error: string; afterHearing: boolean }
  | { type: 'aloudEnded'; run: number }
  | { type: 'stopListening' }
  | { type: 'replay' }
  | { type: 'replayFailed'; error: string }
  | { type: 'replayEnded' };

// What a card starts with.
function cardStart(s: Pick<SessionState, 'rating' | 'speaking' | 'aloudRun'>, cardKey: string): SessionState {
  return {
    cardKey,
    side: 'front',
    answer: null,
    answerError: null,
    intervals: null,
    saveError: null,
    typed: '',
    verdict: null,
    rating: s.rating,
    aloud: 'idle',
    aloudRun: s.aloudRun,
    heard: null,
    aloudError: null,
    aloudStopped: false,
    speaking: s.speaking,
    speakError: null,
  };
}

export function initialSession(cardKey: string): SessionState {
  return cardStart({ rating: false, speaking: false, aloudRun: 0 }, cardKey);
}

// Which card of the session this is: a card rated and shown again is another one.
export function cardKeyOf(card: StudyItem | null, ratedSoFar: number): string {
  return card ? `${card.cardId}:${ratedSoFar}` : '';
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

// A word card's fields as the session shows them: the word, and the line it was met in.
export function wordOf(card: StudyItem | null): { word: string; sentence: string } {
  const c = card?.card ?? {};
  return { word: str(c.targetWord), sentence: card?.kind === 'vocab' ? str(c.subtitleText) || str(c.sentence) : card?.text ?? '' };
}

function verdictOf(s: SessionState, card: StudyItem | null, checked: boolean): AnswerVerdict | null {
  if (card?.kind !== 'vocab' || !(checked || s.typed.trim())) return s.verdict;
  const c = card.card ?? {};
  return checkTypedAnswer(s.typed, str(c.targetWord), str(c.citation) || null, str(c.surfaceForm) || null);
}

// An event of an answer aloud that is no longer the current one changes nothing.
const stale = (s: SessionState, run: number) => run !== s.aloudRun;

export function sessionReducer(s: SessionState, e: SessionEvent): SessionState {
  switch (e.type) {
    case 'cardShown':
      return unless(e.cardKey === s.cardKey, s, () => cardStart({ ...s, aloudRun: s.aloudRun + 1 }, e.cardKey));
    case 'intervalsRead':
      return unless(e.cardKey !== s.cardKey, s, () => ({ ...s, intervals: e.intervals }));
    case 'answerWritten':
      return unless(e.cardKey !== s.cardKey, s, () => ({ ...s, answer: e.answer }));
    case 'answerFailed':
      return unless(e.cardKey !== s.cardKey, s, () => ({ ...s, answerError: e.error }));
    case 'retryAnswer':
      return { ...s, answer: null, answerError: null };
    case 'type':
      return { ...s, typed: e.text };
    case 'showAnswer':
      return { ...s, verdict: verdictOf(s, e.card, e.checked ?? false), side: 'back' };
    // A rating is taken on the back, one at a time.
    case 'rate':
      return unless(s.side !== 'back' || s.rating, s, () => ({ ...s, rating: true, saveError: null }));
    case 'rateFailed':
      return { ...s, saveError: e.error };
    case 'rateEnded':
      return unless(!s.rating, s, () => ({ ...s, rating: false }));
    // Only a front that is not listening already starts one.
    case 'answerAloud':
      return unless(s.side !== 'front' || s.aloud !== 'idle', s, () => ({ ...s, aloudRun: s.aloudRun + 1, aloud: 'listening', aloudError: null, aloudStopped: false }));
    // Once something is heard the card turns to its back while the answer is written for it.
    case 'heard':
      return unless(stale(s, e.run), s, () => ({ ...s, heard: e.text, answer: null, answerError: null, aloud: 'writing', side: 'back' }));
    case 'aloudAnswered':
      return unless(stale(s, e.run), s, () => ({ ...s, answer: e.answer }));
    // Nothing was heard (or no voice model): the card stays on its front with the reason.
    case 'aloudFailed':
      return unless(stale(s, e.run), s, () => (e.afterHearing ? { ...s, answerError: e.error } : { ...s, aloudError: e.error }));
    case 'aloudEnded':
      return unless(stale(s, e.run) || s.aloud === 'idle', s, () => ({ ...s, aloud: 'idle' }));
    // The page stops waiting for the capture and the card stays on its front.
    case 'stopListening':
      return unless(s.aloud !== 'listening', s, () => ({ ...s, aloudRun: s.aloudRun + 1, aloud: 'idle', aloudStopped: true }));
    case 'replay':
      return unless(s.speaking, s, () => ({ ...s, speaking: true, speakError: null }));
    case 'replayFailed':
      return { ...s, speakError: e.error };
    case 'replayEnded':
      return unless(!s.speaking, s, () => ({ ...s, speaking: false }));
  }
}

export type SessionKey = { do: 'stopListening' } | { do: 'rate'; rating: Rating } | { do: 'answerAloud' } | { do: 'showAnswer' } | { do: 'replay' };

// What a key does on the card shown. A sentence card handles its own keys but for the ratings; a
// word card's front takes S (answer aloud) and Space or Enter (show the answer), its back the
// ratings 1 to 4, and either side R (hear the front again). Escape stops listening.
export function sessionKey(key: string, kind: StudyKind, side: Side): SessionKey | null {
  if (key === 'Escape') return { do: 'stopListening' };
  const digit = key.length === 1 && key >= '1' && key <= '4';
  if (side === 'back' && digit) return { do: 'rate', rating: RATINGS[Number(key) - 1] };
  if (kind !== 'vocab') return null;
  if (side === 'front' && (key === 's' || key === 'S')) return { do: 'answerAloud' };
  if (side === 'front' && (key === ' ' || key === 'Enter')) return { do: 'showAnswer' };
  if (key === 'r' || key === 'R') return { do: 'replay' };
  return null;
}
