import { describe, expect, it } from 'vitest';
import { readAssessment, readDictationCheck } from './dictation';
import {
  initialSentence,
  readRecorderNews,
  readTake,
  recordLabelKey,
  sentenceReducer,
  sentenceShown,
  type RecordState,
  type SentenceEvent,
  type SentenceState,
  type TakeResult,
} from './sentenceFlowModel';

const shadowing = initialSentence(false);
const dictation = initialSentence(true);
const after = (events: SentenceEvent[], from: SentenceState = shadowing) => events.reduce(sentenceReducer, from);

const assessment = readAssessment({ pronScore: 90, accuracyScore: 80, fluencyScore: 70, completenessScore: 100, suggestedRating: 'Good' });
const scored: TakeResult = { assessment: null, assessError: 'not configured', comparison: { pitch: 80, timing: 50 }, compareError: null };
const check = readDictationCheck({ accuracyScore: 33.3, tokens: [{ ref: 'one', typed: 'one', status: 'correct' }], suggestedRating: 'Again' });

const recording: SentenceEvent[] = [{ type: 'record' }, { type: 'recorderStarted' }];
const fail = (error: string): SentenceEvent => ({ type: 'failed', error });

describe('a sentence card’s state', () => {
  it.each<[string, SentenceEvent[], Partial<SentenceState>, SentenceState?]>([
    // The text
    ['a shadowing card shows its text', [], { textShown: true, rec: 'idle', error: null }],
    ['a dictation card hides it', [], { textShown: false }, dictation],
    ['H hides the text and shows it again', [{ type: 'toggleText' }], { textShown: false }],
    ['and twice shows it', [{ type: 'toggleText' }, { type: 'toggleText' }], { textShown: true }],
    // A take
    ['the record button starts the recorder and clears the last failure', [fail('x'), { type: 'record' }], { rec: 'starting', error: null }],
    ['the started recorder listens', recording, { rec: 'listening' }],
    ['the recorder hears speech', [...recording, { type: 'heard', state: 'speaking' }], { rec: 'speaking' }],
    ['news of speech before the start answered is kept', [{ type: 'record' }, { type: 'heard', state: 'speaking' }, { type: 'recorderStarted' }], { rec: 'speaking' }],
    ['a recorder that cannot start says why', [{ type: 'record' }, { type: 'recorderRefused', error: 'Recording failed: busy' }], { rec: 'idle', error: 'Recording failed: busy' }],
    ['the saved take is scored', [...recording, { type: 'takeSaved' }], { rec: 'scoring' }],
    ['and its scores shown', [...recording, { type: 'takeSaved' }, { type: 'takeScored', result: scored }], { rec: 'idle', take: scored }],
    ['a saved take before the start answered is scored too', [{ type: 'record' }, { type: 'takeSaved' }, { type: 'recorderStarted' }], { rec: 'scoring' }],
    ['a take that heard nothing says so', [...recording, { type: 'takeEnded', error: 'No speech was heard.' }], { rec: 'idle', error: 'No speech was heard.' }],
    ['the stop button clears the last failure and the take runs on', [...recording, fail('x'), { type: 'stopRecording' }], { rec: 'listening', error: null }],
    ['a stop that fails says why', [...recording, { type: 'stopRecording' }, fail('Recording failed: gone')], { rec: 'listening', error: 'Recording failed: gone' }],
    ['a new take keeps the scores of the last until it is scored', [...recording, { type: 'takeSaved' }, { type: 'takeScored', result: scored }, ...recording], { rec: 'listening', take: scored }],
    // Listening
    ['the clip plays again and clears the last failure', [fail('x'), { type: 'listenAgain', clip: true }], { speech: false, error: null }],
    ['without a clip the card speaks', [{ type: 'listenAgain', clip: false }], { speech: true }],
    ['until its speech ends', [{ type: 'listenAgain', clip: false }, { type: 'speechEnded' }], { speech: false }],
    ['speech that cannot play says why', [{ type: 'listenAgain', clip: false }, fail('Playback failed: no device'), { type: 'speechEnded' }], { speech: false, error: 'Playback failed: no device' }],
    // Dictation
    ['what the learner types is kept', [{ type: 'type', text: 'one three' }], { typed: 'one three' }, dictation],
    ['the check runs and clears the last failure', [fail('x'), { type: 'check' }], { checking: true, error: null }, dictation],
    ['the marked words show with the text', [{ type: 'type', text: 'one' }, { type: 'check' }, { type: 'checked', check }], { checking: false, check, textShown: true, typed: 'one' }, dictation],
    ['a failed check says why and keeps the text hidden', [{ type: 'check' }, { type: 'checkFailed', error: 'Checking failed: long' }], { checking: false, check: null, textShown: false, error: 'Checking failed: long' }, dictation],
  ])('%s', (_what, events, want, from) => expect(after(events, from)).toMatchObject(want));

  // Events that change nothing draw nothing again; the recorder's news of a take this card did not
  // start is among them.
  it.each<[string, SentenceEvent[], SentenceEvent]>([
    ['speech heard with no take of this card', [], { type: 'heard', state: 'speaking' }],
    ['a take saved with no take of this card', [], { type: 'takeSaved' }],
    ['a take ended with no take of this card', [], { type: 'takeEnded', error: 'No speech was heard.' }],
    ['the take saved again while it is scored', [...recording, { type: 'takeSaved' }], { type: 'takeSaved' }],
    ['speech heard while the take is scored', [...recording, { type: 'takeSaved' }], { type: 'heard', state: 'speaking' }],
    ['the same news of speech again', [...recording, { type: 'heard', state: 'speaking' }], { type: 'heard', state: 'speaking' }],
    ['the record button while a take starts', [{ type: 'record' }], { type: 'record' }],
    ['the record button while a take runs', recording, { type: 'record' }],
    ['the record button while a take is scored', [...recording, { type: 'takeSaved' }], { type: 'record' }],
    ['a late start answer', [...recording, { type: 'heard', state: 'speaking' }], { type: 'recorderStarted' }],
    ['stopping with no take', [fail('x')], { type: 'stopRecording' }],
    ['stopping with nothing to clear', recording, { type: 'stopRecording' }],
    ['the clip again with nothing to clear', [], { type: 'listenAgain', clip: true }],
    ['the end of speech that is not playing', [], { type: 'speechEnded' }],
    ['a second check while one runs', [{ type: 'check' }], { type: 'check' }],
    ['the same text typed', [{ type: 'type', text: 'a' }], { type: 'type', text: 'a' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(sentenceReducer(s, event)).toBe(s);
  });

  it.each<[RecordState, string]>([
    ['idle', 'vsf_record'],
    ['starting', 'vsf_record'],
    ['listening', 'vsf_rec_listening'],
    ['speaking', 'vsf_rec_speaking'],
    ['scoring', 'vsf_rec_scoring'],
  ])('the record button of a take %s reads %s', (rec, key) => expect(recordLabelKey(rec)).toBe(key));
});

describe('what a sentence card reads and shows', () => {
  it.each<[string, unknown, ReturnType<typeof readRecorderNews>]>([
    ['listening', { state: 'listening' }, { kind: 'heard', state: 'listening' }],
    ['speaking', { state: 'speaking' }, { kind: 'heard', state: 'speaking' }],
    ['a saved take with its file', { state: 'saved', path: '/rec/take.wav' }, { kind: 'saved', path: '/rec/take.wav' }],
    ['a saved take without a file changes nothing', { state: 'saved' }, null],
    ['nothing heard', { state: 'cancelled' }, { kind: 'cancelled' }],
    ['a failure with its message', { state: 'error', message: 'No audio input device' }, { kind: 'error', message: 'No audio input device' }],
    ['a failure without one', { state: 'error', message: 7 }, { kind: 'error', message: '' }],
    ['a state not known', { state: 'warming' }, null],
    ['no payload', null, null],
  ])('the recorder’s news: %s', (_what, payload, want) => expect(readRecorderNews(payload)).toEqual(want));

  it('a take’s scores keep each part that answered and say why the other failed', () => {
    const ok = <T,>(value: T): PromiseSettledResult<T> => ({ status: 'fulfilled', value });
    const no = (reason: unknown): PromiseSettledResult<never> => ({ status: 'rejected', reason });
    expect(readTake(no('not configured'), ok({ pitch: { similarity: 80 }, timing: 50 }))).toEqual(scored);
    expect(readTake(ok({ pronScore: 90, accuracyScore: 80, fluencyScore: 70, completenessScore: 100, suggestedRating: 'Good' }), no('no clip'))).toEqual({
      assessment,
      assessError: null,
      comparison: null,
      compareError: 'no clip',
    });
  });

  const take = (t: Partial<TakeResult>): SentenceState => ({ ...shadowing, take: { ...scored, ...t } });
  it.each<[string, SentenceState, 'front' | 'back', boolean, ReturnType<typeof sentenceShown>['suggested']]>([
    ['the check’s rating on the back', { ...dictation, check }, 'back', true, 'Again'],
    ['none on the front', { ...dictation, check }, 'front', true, null],
    ['none when the learner turned suggestions off', { ...dictation, check }, 'back', false, null],
    ['the assessment’s rating for a take', take({ assessment }), 'back', true, 'Good'],
    ['none for a take without an assessment', take({}), 'back', true, null],
  ])('suggests %s', (_what, s, side, on, want) => expect(sentenceShown(s, side, on).suggested).toBe(want));

  it('the composite is made of whatever parts of the take were scored', () => {
    expect(sentenceShown(take({}), 'back', true).composite?.score).toBe(70);
    expect(sentenceShown(shadowing, 'back', true).composite).toBeNull();
  });
});
