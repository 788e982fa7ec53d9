// Sentence cards and answering aloud in the study session, against a fake shell bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { flushSync } from 'react-dom';
import { appStore } from '../../../store';
import { deferred, installFakeBridge } from '../../../test/fakes';
import { endSession, flush, startSession } from '../../../test/studySession';
import type { BridgeEvent } from '../../../bridge/invoke';

type Handler = (args: Record<string, unknown>) => unknown;

const sentenceCard = (kind: string, cardId: string, text: string, clipAudioPath: string | null = null) => ({
  kind,
  card: { cardId, text, clipAudioPath, learningState: 'New', currentStepIndex: 0, dueAtMs: null },
});

const wordCard = { kind: 'vocab', card: { cardId: 'w1', targetWord: 'running', subtitleText: 'She was running late.', learningState: 'New' } };

function handlers(due: unknown[], over: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    study_queue_counts: () => [due.length, due.length],
    study_queue_today: () => ({ new: due.length, learning: 0, review: 0 }),
    study_queue_deck_list: () => [],
    study_queue_due: () => due,
    sentence_srs_preview_intervals: () => [60_000, 60_000, 600_000, 604_800_000],
    vocab_preview_intervals: () => [60_000, 60_000, 600_000, 604_800_000],
    vocab_cached_answer: () => null,
    sentence_srs_rate: () => ({ learningState: 'Review', currentStepIndex: 0, dueAtMs: 10 ** 13 }),
    sentence_srs_play_tts: () => null,
    stop_card_tts: () => null,
    ...over,
  };
}

// Events the page listens to, fired by the test.
function withEvents() {
  type Sub = (e: BridgeEvent<unknown>) => void;
  const subs = new Map<string, Sub[]>();
  window.__VELLUMORA__!.listen = async (event: string, h: Sub) => {
    subs.set(event, [...(subs.get(event) ?? []), h]);
    return () => void subs.set(event, (subs.get(event) ?? []).filter((x) => x !== h));
  };
  let id = 0;
  return (event: string, payload: unknown) => act(async () => (subs.get(event) ?? []).forEach((h) => h({ event, id: ++id, payload })));
}

const down = (k: string, repeat = false) => act(async () => void fireEvent.keyDown(window, { key: k, repeat }));
const up = (k: string) => act(async () => void fireEvent.keyUp(window, { key: k }));
const side = () => screen.getByTestId('study-card').dataset.side;

afterEach(endSession);

describe('dictation cards', () => {
  const check = () => ({
    accuracyScore: 33.3,
    tokens: [
      { ref: 'one', typed: 'one', status: 'correct' },
      { ref: 'two', typed: 'three', status: 'wrong' },
      { ref: 'three', typed: 'two', status: 'wrong' },
    ],
    suggestedRating: 'Again',
  });

  it('marks each word, suggests a rating, and Enter takes it only after a press and release on the back', async () => {
    const calls = installFakeBridge(handlers([sentenceCard('dictation', 'd1', 'one two three'), sentenceCard('dictation', 'd2', 'four')], { sentence_srs_dictation_check: check }));
    await startSession();
    // The text is what the learner must hear, so it is hidden until the check.
    expect(screen.getByTestId('study-sentence').hidden).toBe(true);
    const input = screen.getByTestId('dictation-input');
    fireEvent.change(input, { target: { value: 'one three two' } });
    await act(async () => void fireEvent.keyDown(input, { key: 'Enter' }));
    await act(async () => void fireEvent.submit(input.closest('form')!));
    expect(calls.find((c) => c.cmd === 'sentence_srs_dictation_check')?.args).toEqual({ cardId: 'd1', typedText: 'one three two' });
    expect(side()).toBe('back');
    expect([...screen.getByTestId('dictation-tokens').children].map((e) => `${e.textContent}:${(e as HTMLElement).dataset.status}`)).toEqual([
      'one:correct',
      'two:wrong',
      'three:wrong',
    ]);
    expect(screen.getByTestId('dictation-accuracy').textContent).toBe('33% correct');
    expect(screen.getByTestId('study-suggested').dataset.rating).toBe('Again');
    expect(screen.getByTestId('study-sentence').hidden).toBe(false);
    // The Enter that checked is released on the back, and held keys repeat: neither rates.
    await up('Enter');
    await down('Enter', true);
    await up('Enter');
    expect(calls.some((c) => c.cmd === 'sentence_srs_rate')).toBe(false);
    await down('Enter');
    await up('Enter');
    expect(calls.filter((c) => c.cmd === 'sentence_srs_rate').map((c) => c.args)).toEqual([{ cardId: 'd1', rating: 'Again' }]);
    expect(side()).toBe('front');
  });

  it('with suggestions turned off the keys still rate and Enter does not', async () => {
    localStorage.setItem('vstudy-suggest-ratings', '0');
    try {
      const calls = installFakeBridge(handlers([sentenceCard('dictation', 'd1', 'one two three')], { sentence_srs_dictation_check: check }));
      await startSession();
      await act(async () => void fireEvent.submit(screen.getByTestId('dictation-input').closest('form')!));
      expect(screen.queryByTestId('study-suggested')).toBeNull();
      await down('Enter');
      await up('Enter');
      expect(calls.some((c) => c.cmd === 'sentence_srs_rate')).toBe(false);
      await down('4');
      expect(calls.filter((c) => c.cmd === 'sentence_srs_rate').map((c) => c.args)).toEqual([{ cardId: 'd1', rating: 'Easy' }]);
    } finally {
      localStorage.removeItem('vstudy-suggest-ratings');
    }
  });

  it('a failed check keeps the card on its front with the reason', async () => {
    installFakeBridge(handlers([sentenceCard('dictation', 'd1', 'one')], { sentence_srs_dictation_check: () => { throw 'dictation text too long (5000 × 5000 words)'; } }));
    await startSession();
    await act(async () => void fireEvent.submit(screen.getByTestId('dictation-input').closest('form')!));
    expect(side()).toBe('front');
    expect(screen.getByTestId('sentence-error').textContent).toBe('Checking failed: dictation text too long (5000 × 5000 words)');
  });
});

describe('shadowing cards', () => {
  it('Space records, the saved take is assessed and compared, and the back shows the scores', async () => {
    const calls = installFakeBridge(
      handlers([sentenceCard('shadowing', 's1', 'Good morning.')], {
        pron_record_start: () => null,
        pron_record_stop: () => null,
        sentence_srs_assess: () => {
          throw 'Azure Speech not configured';
        },
        sentence_srs_shadow_compare: () => ({ pitch: { similarity: 80 }, timing: 50 }),
      }),
    );
    const fire = withEvents();
    await startSession();
    // The front's focus is on the card, where Space records, not on Show answer, which it would press.
    expect(document.activeElement).toBe(screen.getByTestId('study-card'));
    await down(' ');
    expect(calls.some((c) => c.cmd === 'pron_record_start')).toBe(true);
    await fire('pron-record:state', { state: 'speaking' });
    expect(screen.getByTestId('sentence-flow').dataset.record).toBe('speaking');
    // Space again stops the take.
    await down(' ');
    expect(calls.some((c) => c.cmd === 'pron_record_stop')).toBe(true);
    await fire('pron-record:state', { state: 'saved', path: '/rec/take.wav' });
    await flush();
    expect(side()).toBe('back');
    expect(calls.find((c) => c.cmd === 'sentence_srs_assess')?.args).toMatchObject({ cardId: 's1', audioPath: '/rec/take.wav' });
    expect(calls.find((c) => c.cmd === 'sentence_srs_shadow_compare')?.args).toEqual({ cardId: 's1', audioPath: '/rec/take.wav' });
    expect(screen.getByTestId('shadow-assess-error').textContent).toBe('Assessment failed: Azure Speech not configured');
    expect(screen.getByTestId('shadow-comparison').textContent).toBe('Pitch match 80 · timing 50');
    expect(screen.getByTestId('shadow-composite').textContent).toBe('Score 70 (fair)');
    expect(screen.getByTestId('study-interval-Good').textContent).toBe('10m');
    // The learner goes on from the ratings' group, not from a rating Space would press.
    expect(document.activeElement).toBe(screen.getByTestId('study-ratings'));
  });

  it('a take that hears nothing, or a recorder that fails, says so and stays on the front', async () => {
    installFakeBridge(handlers([sentenceCard('shadowing', 's1', 'Hello.')], { pron_record_start: () => null }));
    const fire = withEvents();
    await startSession();
    await down(' ');
    await fire('pron-record:state', { state: 'cancelled' });
    expect(screen.getByTestId('sentence-error').textContent).toMatch(/No speech was heard/);
    await down(' ');
    await fire('pron-record:state', { state: 'error', message: 'No audio input device' });
    expect(screen.getByTestId('sentence-error').textContent).toBe('Recording failed: No audio input device');
    expect(side()).toBe('front');
  });

  it('only a take this card started is scored, and Space while the recorder starts does nothing', async () => {
    const start = deferred<null>();
    const calls = installFakeBridge(
      handlers([sentenceCard('shadowing', 's1', 'Hello.')], { pron_record_start: () => start.promise, pron_record_stop: () => null, sentence_srs_shadow_compare: () => ({ timing: 50 }) }),
    );
    const fire = withEvents();
    await startSession();
    // Another view's take.
    await fire('pron-record:state', { state: 'saved', path: '/rec/other.wav' });
    expect(calls.some((c) => c.cmd === 'sentence_srs_shadow_compare')).toBe(false);
    await down(' ');
    await down(' ');
    expect(screen.getByTestId('sentence-flow').dataset.record).toBe('starting');
    expect(calls.filter((c) => c.cmd.startsWith('pron_record_')).map((c) => c.cmd)).toEqual(['pron_record_start']);
    await act(async () => start.resolve(null));
    expect(screen.getByTestId('sentence-flow').dataset.record).toBe('listening');
    await fire('pron-record:state', { state: 'saved', path: '/rec/take.wav' });
    await flush();
    expect(calls.filter((c) => c.cmd === 'sentence_srs_shadow_compare').map((c) => c.args)).toEqual([{ cardId: 's1', audioPath: '/rec/take.wav' }]);
    expect(side()).toBe('back');
  });

  it('a take still running when the card goes away is stopped; one already saved is left to its scoring', async () => {
    const compare = deferred<unknown>();
    const calls = installFakeBridge(
      handlers([sentenceCard('shadowing', 's1', 'Hello.'), sentenceCard('shadowing', 's2', 'Bye.')], {
        pron_record_start: () => null,
        pron_record_stop: () => null,
        sentence_srs_shadow_compare: () => compare.promise,
      }),
    );
    const fire = withEvents();
    await startSession();
    await down(' ');
    await act(async () => appStore.getState().endStudySession());
    expect(calls.filter((c) => c.cmd === 'pron_record_stop')).toHaveLength(1);

    cleanup();
    await startSession();
    await down(' ');
    await fire('pron-record:state', { state: 'saved', path: '/rec/take.wav' });
    await act(async () => appStore.getState().endStudySession());
    expect(calls.filter((c) => c.cmd === 'pron_record_stop')).toHaveLength(1);
    await act(async () => compare.resolve({ timing: 50 }));
  });

  it('L plays the card speech when there is no clip, H hides and shows the text', async () => {
    const calls = installFakeBridge(handlers([sentenceCard('shadowing', 's1', 'Hello there.')]));
    await startSession();
    await down('l');
    expect(calls.filter((c) => c.cmd === 'sentence_srs_play_tts').map((c) => c.args)).toEqual([{ cardId: 's1' }]);
    expect(screen.getByTestId('study-sentence').hidden).toBe(false);
    await down('h');
    expect(screen.getByTestId('study-sentence').hidden).toBe(true);
    await down('H');
    expect(screen.getByTestId('study-sentence').hidden).toBe(false);
  });

  // A listener that runs before the card's (the assistant face waking, say) can have the session
  // drawn again while the key is still being dispatched; the card's keys must not be lost then.
  it('a key is answered when the session is drawn again while the key is dispatched', async () => {
    const calls = installFakeBridge(handlers([sentenceCard('shadowing', 's1', 'Hello there.')]));
    const redraw = () => flushSync(() => appStore.setState({ studySession: { ...appStore.getState().studySession! } }));
    window.addEventListener('keydown', redraw);
    try {
      await startSession();
      for (const [key, shown] of [['h', false], ['h', true], ['l', true]] as const) {
        await down(key);
        expect(screen.getByTestId('study-sentence').hidden, `after ${key}`).toBe(!shown);
      }
      expect(calls.filter((c) => c.cmd === 'sentence_srs_play_tts')).toHaveLength(1);
    } finally {
      window.removeEventListener('keydown', redraw);
    }
  });
});

// The model's answer to a word card: the verdict on a spoken attempt when there is one.
const judged = (userInput: unknown) => ({
  definition: 'Prepared.',
  contextualMeaning: '',
  exampleSentences: [],
  categories: [],
  verdict: userInput ? { judgment: 'Correct', rationale: `Yes: ${userInput}`, suggestedCorrection: null } : null,
  spokenAnswer: '',
});

describe('answering a word card aloud', () => {
  it('S records, then the answer is written for what was heard', async () => {
    const calls = installFakeBridge(
      handlers([wordCard], {
        vocab_capture_voice: () => ({ transcript: ' to be late ', vadApplied: true }),
        vocab_generate_answer: (a) => judged(a.userInput),
      }),
    );
    await startSession();
    await down('s');
    await flush();
    expect(calls.map((c) => c.cmd)).toContain('stop_card_tts');
    expect(calls.filter((c) => c.cmd === 'vocab_generate_answer').map((c) => c.args.userInput)).toContain('to be late');
    expect(side()).toBe('back');
    expect(screen.getByTestId('study-heard').textContent).toBe('You said: to be late');
    expect(screen.getByTestId('study-answer').textContent).toBe('Prepared.\nYes: to be late');
  });

  it.each([
    ['hears something', (d: ReturnType<typeof deferred<unknown>>) => d.resolve({ transcript: 'too late', vadApplied: true })],
    ['fails', (d: ReturnType<typeof deferred<unknown>>) => d.reject('No speech detected')],
  ])('Escape stops listening; what the capture later %s is dropped, and S listens again', async (_what, settle) => {
    const captures: ReturnType<typeof deferred<unknown>>[] = [];
    const calls = installFakeBridge(
      handlers([wordCard], {
        vocab_capture_voice: () => {
          const d = deferred<unknown>();
          captures.push(d);
          return d.promise;
        },
        vocab_generate_answer: (a) => judged(a.userInput),
      }),
    );
    await startSession();
    await down('s');
    const aloud = () => screen.getByTestId('study-aloud').dataset.aloud;
    expect(aloud()).toBe('listening');
    expect(screen.getByTestId('study-aloud-esc').textContent).toBe('Cancel listening Esc');
    await down('Escape');
    expect(aloud()).toBe('idle');
    expect(screen.getByTestId('study-aloud-stopped').textContent).toBe('Stopped listening. Press S to answer aloud again.');
    await act(async () => settle(captures[0]));
    await flush();
    expect(side()).toBe('front');
    expect(screen.queryByTestId('study-heard')).toBeNull();
    expect(screen.queryByTestId('study-aloud-error')).toBeNull();
    expect(calls.filter((c) => c.cmd === 'vocab_generate_answer' && c.args.userInput)).toEqual([]);
    // Escape when nothing listens changes nothing.
    await down('Escape');
    expect(side()).toBe('front');
    await down('s');
    expect(screen.queryByTestId('study-aloud-stopped')).toBeNull();
    await act(async () => captures[1].resolve({ transcript: 'to be late', vadApplied: true }));
    await flush();
    expect(side()).toBe('back');
    expect(screen.getByTestId('study-answer').textContent).toBe('Prepared.\nYes: to be late');
  });

  it('speech that cannot play is told in place', async () => {
    installFakeBridge(handlers([wordCard], { vocab_play_front_tts: () => { throw 'no audio output device'; } }));
    await startSession();
    await down('r');
    await flush();
    expect(screen.getByTestId('study-speak-error').textContent).toBe("Couldn't play that word: no audio output device");
  });

  it.each([
    ['voice capture is not available in this build', 'voice capture is not available in this build'],
    // The back end's text of a missing speech model, told with where to get one.
    ['No Whisper model found', 'No speech recognition model is installed: download one under “Transcription (Whisper)” in Settings → AI → AI Models.'],
  ])('without a voice model (%s) the reason shows and the card stays on its front', async (error, shown) => {
    installFakeBridge(
      handlers([wordCard], {
        vocab_capture_voice: () => {
          throw error;
        },
        vocab_generate_answer: () => judged(null),
      }),
    );
    await startSession();
    await down('S');
    await flush();
    expect(side()).toBe('front');
    expect(screen.getByTestId('study-aloud-error').textContent).toBe(`Answering aloud failed: ${shown}`);
  });
});
