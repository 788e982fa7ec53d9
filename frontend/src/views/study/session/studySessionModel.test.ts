import { describe, expect, it } from 'vitest';
import type { StudyItem } from '../../../store/slices/study';
import { cardKeyOf, initialSession, sessionKey, sessionReducer, wordOf, type SessionEvent, type SessionState } from './studySessionModel';

const word: StudyItem = {
  kind: 'vocab',
  cardId: 'c1',
  learningState: 'New',
  currentStepIndex: 0,
  dueAtMs: null,
  card: { targetWord: 'ran', citation: 'run', subtitleText: 'She ran home.' },
};
const sentence: StudyItem = { kind: 'shadowing', cardId: 's1', learningState: 'New', currentStepIndex: 0, dueAtMs: null, text: 'Good morning.' };

const start = initialSession('c1:0');
const after = (events: SessionEvent[], from: SessionState = start) => events.reduce(sessionReducer, from);
const reveal: SessionEvent = { type: 'showAnswer', card: word };
// The first answer aloud is run 1, a second one run 2.
const aloud: SessionEvent = { type: 'answerAloud' };
const heard = (text: string, run = 1): SessionEvent => ({ type: 'heard', run, text });

describe('the study session’s card', () => {
  it.each<[string, SessionEvent[], Partial<SessionState>]>([
    // Loading
    ['a card starts on its front, its answer being prepared', [], { side: 'front', answer: null, intervals: null, verdict: null, aloud: 'idle' }],
    ['the previews and the answer come in', [{ type: 'intervalsRead', cardKey: 'c1:0', intervals: [60_000, 600_000] }, { type: 'answerWritten', cardKey: 'c1:0', answer: 'to move fast' }], { intervals: [60_000, 600_000], answer: 'to move fast' }],
    ['an answer that cannot be made says why', [{ type: 'answerFailed', cardKey: 'c1:0', error: 'No model' }], { answer: null, answerError: 'No model' }],
    ['Retry clears the failure and waits for the answer again', [{ type: 'answerFailed', cardKey: 'c1:0', error: 'No model' }, { type: 'retryAnswer' }], { answer: null, answerError: null }],
    // Showing the answer
    ['Show answer with nothing typed turns the card without a verdict', [reveal], { side: 'back', verdict: null }],
    ['Check with nothing typed says nothing was answered', [{ type: 'showAnswer', card: word, checked: true }], { side: 'back', verdict: 'empty' }],
    ['Show answer judges what was typed', [{ type: 'type', text: 'ran ' }, reveal], { typed: 'ran ', verdict: 'right' }],
    ['the base form of the word is the right word in the wrong form', [{ type: 'type', text: 'run' }, { type: 'showAnswer', card: word, checked: true }], { verdict: 'form' }],
    ['a wrong word', [{ type: 'type', text: 'walked' }, reveal], { verdict: 'wrong' }],
    ['a sentence card’s back has no verdict', [{ type: 'type', text: 'x' }, { type: 'showAnswer', card: null, checked: true }], { side: 'back', verdict: null }],
    // Rating
    ['a rating on the back is saved', [reveal, { type: 'rate' }], { rating: true, saveError: null }],
    ['a failed save says why and the card stays on its back', [reveal, { type: 'rate' }, { type: 'rateFailed', error: 'no rows' }, { type: 'rateEnded' }], { side: 'back', rating: false, saveError: 'no rows' }],
    ['rating again clears the failure', [reveal, { type: 'rate' }, { type: 'rateFailed', error: 'no rows' }, { type: 'rateEnded' }, { type: 'rate' }], { rating: true, saveError: null }],
    // Answering aloud
    ['S listens', [aloud], { aloud: 'listening', aloudRun: 1, aloudError: null }],
    [
      'what is heard turns the card while its answer is written',
      [{ type: 'answerWritten', cardKey: 'c1:0', answer: 'prepared' }, aloud, heard('ran')],
      { side: 'back', heard: 'ran', answer: null, aloud: 'writing' },
    ],
    ['then the answer for it shows', [aloud, heard('ran'), { type: 'aloudAnswered', run: 1, answer: 'Right.' }, { type: 'aloudEnded', run: 1 }], { answer: 'Right.', aloud: 'idle' }],
    [
      'nothing heard keeps the card on its front with the reason',
      [aloud, { type: 'aloudFailed', run: 1, afterHearing: false, error: 'Nothing heard' }, { type: 'aloudEnded', run: 1 }],
      { side: 'front', aloud: 'idle', aloudError: 'Nothing heard', answerError: null },
    ],
    [
      'an answer that fails after hearing says why in its place',
      [aloud, heard('ran'), { type: 'aloudFailed', run: 1, afterHearing: true, error: 'No model' }, { type: 'aloudEnded', run: 1 }],
      { side: 'back', answerError: 'No model', aloudError: null },
    ],
    ['Escape while listening stops and the card stays on its front', [aloud, { type: 'stopListening' }], { aloud: 'idle', aloudStopped: true, side: 'front' }],
    [
      'what the stopped capture hears later is dropped',
      [aloud, { type: 'stopListening' }, heard('late'), { type: 'aloudFailed', run: 1, afterHearing: false, error: 'x' }, { type: 'aloudEnded', run: 1 }],
      { side: 'front', heard: null, aloudError: null, aloud: 'idle', aloudStopped: true },
    ],
    [
      'S again after a stop listens anew, and its hearing counts',
      [aloud, { type: 'stopListening' }, aloud, { type: 'aloudEnded', run: 1 }, heard('again', 3)],
      { aloudRun: 3, aloudStopped: false, heard: 'again', aloud: 'writing' },
    ],
    // Hearing the front
    ['R speaks the front', [{ type: 'replay' }], { speaking: true, speakError: null }],
    ['speech that fails says why', [{ type: 'replay' }, { type: 'replayFailed', error: 'no voice' }, { type: 'replayEnded' }], { speaking: false, speakError: 'no voice' }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it('the next card starts on its front with nothing of the last, while a save or speech under way goes on', () => {
    const busy = after([{ type: 'type', text: 'ran' }, { type: 'answerFailed', cardKey: 'c1:0', error: 'x' }, { type: 'replay' }, reveal, { type: 'rate' }, { type: 'rateFailed', error: 'y' }]);
    const next = sessionReducer(busy, { type: 'cardShown', cardKey: 'c2:1' });
    expect(next).toEqual({ ...initialSession('c2:1'), rating: true, speaking: true, aloudRun: 1 });
  });

  it('a card listening when the next one comes drops what it hears', () => {
    const s = after([aloud, { type: 'cardShown', cardKey: 'c2:1' }]);
    expect(s).toMatchObject({ aloud: 'idle', aloudRun: 2 });
    expect(after([heard('late'), { type: 'aloudAnswered', run: 1, answer: 'late' }], s)).toBe(s);
  });

  it.each<[string, SessionEvent[], SessionEvent]>([
    ['the card shown again', [], { type: 'cardShown', cardKey: 'c1:0' }],
    ['a rating on the front', [], { type: 'rate' }],
    ['a second rating while the first is saved', [reveal, { type: 'rate' }], { type: 'rate' }],
    ['S on the back', [reveal], aloud],
    ['S while listening', [aloud], aloud],
    ['S while the answer heard is written', [aloud, heard('ran')], aloud],
    ['Escape when not listening', [], { type: 'stopListening' }],
    ['Escape once the answer is heard', [aloud, heard('ran')], { type: 'stopListening' }],
    ['R while the front is spoken', [{ type: 'replay' }], { type: 'replay' }],
    ['the previews of the card before', [{ type: 'cardShown', cardKey: 'c2:1' }], { type: 'intervalsRead', cardKey: 'c1:0', intervals: [1] }],
    ['the answer of the card before', [{ type: 'cardShown', cardKey: 'c2:1' }], { type: 'answerWritten', cardKey: 'c1:0', answer: 'late' }],
    ['the failed answer of the card before', [{ type: 'cardShown', cardKey: 'c2:1' }], { type: 'answerFailed', cardKey: 'c1:0', error: 'late' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(sessionReducer(s, event)).toBe(s);
  });

  it.each<[string, StudyItem | null, number, string]>([
    ['a card and how many were rated', word, 3, 'c1:3'],
    ['no card', null, 3, ''],
  ])('the key of %s', (_what, card, rated, want) => expect(cardKeyOf(card, rated)).toBe(want));

  it.each<[string, StudyItem | null, { word: string; sentence: string }]>([
    ['a word card shows its line', word, { word: 'ran', sentence: 'She ran home.' }],
    ['or its sentence without one', { ...word, card: { targetWord: 'ran', sentence: 'He ran.' } }, { word: 'ran', sentence: 'He ran.' }],
    ['a sentence card its text', sentence, { word: '', sentence: 'Good morning.' }],
  ])('%s', (_what, card, want) => expect(wordOf(card)).toEqual(want));
});

describe('the session’s keys', () => {
  it.each<[string, StudyItem['kind'], 'front' | 'back', ReturnType<typeof sessionKey>]>([
    ['Escape', 'vocab', 'front', { do: 'stopListening' }],
    ['Escape', 'dictation', 'back', { do: 'stopListening' }],
    [' ', 'vocab', 'front', { do: 'showAnswer' }],
    ['Enter', 'vocab', 'front', { do: 'showAnswer' }],
    ['s', 'vocab', 'front', { do: 'answerAloud' }],
    ['S', 'vocab', 'front', { do: 'answerAloud' }],
    ['r', 'vocab', 'front', { do: 'replay' }],
    ['R', 'vocab', 'back', { do: 'replay' }],
    ['1', 'vocab', 'back', { do: 'rate', rating: 'Again' }],
    ['4', 'vocab', 'back', { do: 'rate', rating: 'Easy' }],
    ['3', 'shadowing', 'back', { do: 'rate', rating: 'Good' }],
    // Rating keys do nothing on the front; the back takes no reveal; a sentence card keeps its own keys.
    ['1', 'vocab', 'front', null],
    ['5', 'vocab', 'back', null],
    [' ', 'vocab', 'back', null],
    ['s', 'vocab', 'back', null],
    [' ', 'shadowing', 'front', null],
    ['r', 'dictation', 'front', null],
    ['1', 'dictation', 'front', null],
  ])('%j on a %s card’s %s', (key, kind, side, want) => expect(sessionKey(key, kind, side)).toEqual(want));
});
