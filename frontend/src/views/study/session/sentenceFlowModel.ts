// A sentence card's state as one record, and what the learner's doings and the answers of the
// recorder, the scorers and the dictation check make of it. A take is this card's while the
// record shows it starting or running: the recorder's news of any other take is ignored.
import { unless } from '../../../shared/reducer';
import type { Composite } from '../../player/shadowing';
import type { Rating } from '../../../store/slices/study';
import {
  readAssessment,
  readShadowComparison,
  suggestedRating,
  takeComposite,
  type Assessment,
  type DictationCheck,
  type ShadowComparison,
} from './dictation';

export type RecordState = 'idle' | 'starting' | 'listening' | 'speaking' | 'scoring';

// The scores of the last take; a part that failed says why in its place.
export interface TakeResult {
  assessment: Assessment | null;
  assessError: string | null;
  comparison: ShadowComparison | null;
  compareError: string | null;
}

export interface SentenceState {
  textShown: boolean;
  rec: RecordState;
  // What went wrong last, as the learner reads it.
  error: string | null;
  take: TakeResult;
  typed: string;
  check: DictationCheck | null;
  checking: boolean;
  // The card's speech is playing (the card has no clip of its own).
  speech: boolean;
}

export type SentenceEvent =
  | { type: 'toggleText' }
  | { type: 'type'; text: string }
  | { type: 'record' }
  | { type: 'recorderStarted' }
  // The recorder could not start; `error` is worded for the learner.
  | { type: 'recorderRefused'; error: string }
  | { type: 'stopRecording' }
  | { type: 'heard'; state: 'listening' | 'speaking' }
  | { type: 'takeSaved' }
  // The recorder heard nothing or failed.
  | { type: 'takeEnded'; error: string }
  | { type: 'takeScored'; result: TakeResult }
  | { type: 'listenAgain'; clip: boolean }
  | { type: 'speechEnded' }
  | { type: 'check' }
  | { type: 'checked'; check: DictationCheck | null }
  | { type: 'checkFailed'; error: string }
  | { type: 'failed'; error: string };

const NO_TAKE: TakeResult = { assessment: null, assessError: null, comparison: null, compareError: null };

// A dictation card hides its text: it is what the learner must hear.
export const initialSentence = (dictation: boolean): SentenceState => ({
  textShown: !dictation,
  rec: 'idle',
  error: null,
  take: NO_TAKE,
  typed: '',
  check: null,
  checking: false,
  speech: false,
});

// The recorder has started and takes the learner's voice: the record button stops it.
export const takeRecording = (s: SentenceState): boolean => s.rec === 'listening' || s.rec === 'speaking';

// A take of this card is starting or running.
export const takeRunning = (s: SentenceState): boolean => s.rec === 'starting' || takeRecording(s);

// The record button's text, by the take's state.
export const recordLabelKey = (rec: RecordState): string =>
  rec === 'listening' ? 'vsf_rec_listening' : rec === 'speaking' ? 'vsf_rec_speaking' : rec === 'scoring' ? 'vsf_rec_scoring' : 'vsf_record';

// What the recorder's `pron-record:state` event says of the take; null for news that changes
// nothing (a saved take without a path, a state not known).
export type RecorderNews =
  | { kind: 'heard'; state: 'listening' | 'speaking' }
  | { kind: 'saved'; path: string }
  | { kind: 'cancelled' }
  | { kind: 'error'; message: string };

export function readRecorderNews(payload: unknown): RecorderNews | null {
  const p = payload && typeof payload === 'object' ? (payload as Record<string, unknown>) : {};
  const state = typeof p.state === 'string' ? p.state : '';
  if (state === 'listening' || state === 'speaking') return { kind: 'heard', state };
  if (state === 'saved' && typeof p.path === 'string') return { kind: 'saved', path: p.path };
  if (state === 'cancelled') return { kind: 'cancelled' };
  if (state === 'error') return { kind: 'error', message: typeof p.message === 'string' ? p.message : '' };
  return null;
}

// The take's scores from the answers of the assessment and of the shadow comparison.
export function readTake(a: PromiseSettledResult<unknown>, c: PromiseSettledResult<unknown>): TakeResult {
  return {
    assessment: a.status === 'fulfilled' ? readAssessment(a.value) : null,
    assessError: a.status === 'rejected' ? String(a.reason) : null,
    comparison: c.status === 'fulfilled' ? readShadowComparison(c.value) : null,
    compareError: c.status === 'rejected' ? String(c.reason) : null,
  };
}

// What the card shows beside its record: the rating the back suggests and the take's composite.
export function sentenceShown(s: SentenceState, side: 'front' | 'back', suggestionsOn: boolean): { suggested: Rating | null; composite: Composite | null } {
  return {
    suggested: side === 'back' ? suggestedRating({ dictation: s.check, assessment: s.take.assessment }, suggestionsOn) : null,
    composite: takeComposite(s.take.assessment, s.take.comparison),
  };
}

export function sentenceReducer(s: SentenceState, e: SentenceEvent): SentenceState {
  switch (e.type) {
    case 'toggleText':
      return { ...s, textShown: !s.textShown };
    case 'type':
      return unless(s.typed === e.text, s, () => ({ ...s, typed: e.text }));
    // A take starts only from rest: not while one starts, runs or is scored.
    case 'record':
      return unless(s.rec !== 'idle', s, () => ({ ...s, rec: 'starting', error: null }));
    // The recorder's own news may have come first.
    case 'recorderStarted':
      return unless(s.rec !== 'starting', s, () => ({ ...s, rec: 'listening' }));
    case 'recorderRefused':
      return { ...s, rec: 'idle', error: e.error };
    case 'stopRecording':
      return unless(!takeRecording(s) || s.error === null, s, () => ({ ...s, error: null }));
    case 'heard':
      return unless(!takeRunning(s) || s.rec === e.state, s, () => ({ ...s, rec: e.state }));
    case 'takeSaved':
      return unless(!takeRunning(s), s, () => ({ ...s, rec: 'scoring' }));
    case 'takeEnded':
      return unless(!takeRunning(s), s, () => ({ ...s, rec: 'idle', error: e.error }));
    case 'takeScored':
      return { ...s, rec: 'idle', take: e.result };
    // The clip plays again, or else the card's speech.
    case 'listenAgain':
      return unless(s.error === null && (e.clip || s.speech), s, () => ({ ...s, error: null, speech: s.speech || !e.clip }));
    case 'speechEnded':
      return unless(!s.speech, s, () => ({ ...s, speech: false }));
    // One check at a time.
    case 'check':
      return unless(s.checking, s, () => ({ ...s, checking: true, error: null }));
    // The check shows the text the learner heard.
    case 'checked':
      return { ...s, check: e.check, textShown: true, checking: false };
    case 'checkFailed':
      return { ...s, checking: false, error: e.error };
    case 'failed':
      return { ...s, error: e.error };
  }
}
