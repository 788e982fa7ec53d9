// Answering a word card aloud in the study session, against a fake shell bridge: what is heard
// turns the card, Escape stops listening and drops what the capture hears later, and a capture
// that hears nothing keeps the card on its front.
import { afterEach, describe, expect, it } from 'vitest';
import { act, screen } from '@testing-library/react';
import { deferred, installFakeBridge } from '../../../test/fakes';
import { endSession, startSession } from '../../../test/studySession';

type Handler = (args: Record<string, unknown>) => unknown;

const card = { kind: 'vocab', card: { cardId: 'c1', targetWord: 'running', subtitleText: 'A running here.', learningState: 'New', currentStepIndex: 0, dueAtMs: null } };

function handlers(capture: Handler): Record<string, Handler> {
  return {
    study_queue_counts: () => [1, 1],
    study_queue_today: () => ({ new: 1, learning: 0, review: 0 }),
    study_queue_deck_list: () => [],
    study_queue_due: () => [card],
    vocab_preview_intervals: () => [60_000, 60_000, 600_000, 604_800_000],
    vocab_cached_answer: () => ({ definition: 'Prepared.', contextualMeaning: '', exampleSentences: [], categories: [], verdict: null, spokenAnswer: '' }),
    vocab_generate_answer: (a) => ({ definition: `For ${String(a.userInput)}.`, contextualMeaning: '', exampleSentences: [], categories: [], verdict: null, spokenAnswer: '' }),
    stop_card_tts: () => null,
    vocab_capture_voice: capture,
  };
}

const key = (k: string) =>
  act(async () => {
    const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
const side = () => screen.getByTestId('study-card').dataset.side;

afterEach(endSession);

describe('answering a word card aloud', () => {
  it('shows what was heard on the back with the answer written for it', async () => {
    const calls = installFakeBridge(handlers(() => ({ transcript: ' running ' })));
    await startSession();
    expect(await key('s')).toBe(true);
    expect(side()).toBe('back');
    expect(screen.getByTestId('study-heard').textContent).toContain('running');
    expect(screen.getByTestId('study-answer').textContent).toBe('For running.');
    expect(calls.filter((c) => c.cmd === 'vocab_generate_answer').map((c) => c.args.userInput)).toEqual(['running']);
    expect(screen.queryByTestId('study-aloud')).toBeNull();
  });

  it('Escape while listening keeps the card on its front and drops what is heard later; S listens anew', async () => {
    const first = deferred<unknown>();
    let captures = 0;
    const calls = installFakeBridge(handlers(() => (++captures === 1 ? first.promise : { transcript: 'again' })));
    await startSession();
    await key('S');
    expect(screen.getByTestId('study-aloud').dataset.aloud).toBe('listening');
    expect(screen.getByTestId('study-aloud-esc')).toBeTruthy();
    expect(await key('Escape')).toBe(true);
    expect(screen.getByTestId('study-aloud').dataset.aloud).toBe('idle');
    expect(screen.getByTestId('study-aloud-stopped')).toBeTruthy();
    // Escape with nothing to stop is left to the page.
    expect(await key('Escape')).toBe(false);
    await act(async () => first.resolve({ transcript: 'late' }));
    expect(side()).toBe('front');
    expect(screen.queryByTestId('study-heard')).toBeNull();
    expect(calls.some((c) => c.cmd === 'vocab_generate_answer')).toBe(false);
    await key('s');
    expect(screen.getByTestId('study-heard').textContent).toContain('again');
    expect(screen.getByTestId('study-answer').textContent).toBe('For again.');
  });

  it('a capture that hears nothing keeps the card on its front with the reason', async () => {
    installFakeBridge(
      handlers(() => {
        throw 'Nothing was heard';
      }),
    );
    await startSession();
    await key('s');
    expect(side()).toBe('front');
    expect(screen.getByTestId('study-aloud-error').textContent).toContain('Nothing was heard');
    expect(screen.getByTestId('study-aloud').dataset.aloud).toBe('idle');
  });
});
