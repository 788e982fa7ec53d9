// The study session rendered against a fake shell bridge: the keys it shows as hints, a failed
// rating, and the empty screen's next steps.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../../store';
import { VocabularyStudyView } from './VocabularyStudyView';
import { deferred, installFakeBridge } from '../../test/fakes';
import { endSession, flush, startSession } from '../../test/studySession';

type Handler = (args: Record<string, unknown>) => unknown;

const wordCard = (cardId: string, targetWord: string) => ({
  kind: 'vocab',
  card: { cardId, targetWord, subtitleText: `A ${targetWord} here.`, learningState: 'New', currentStepIndex: 0, dueAtMs: null },
});

function studyHandlers(over: Record<string, Handler> = {}): Record<string, Handler> {
  return {
    study_queue_counts: () => [2, 2],
    study_queue_today: () => ({ new: 2, learning: 0, review: 0 }),
    study_queue_deck_list: () => [],
    study_queue_due: () => [wordCard('c1', 'running'), wordCard('c2', 'ephemeral')],
    vocab_preview_intervals: () => [60_000, 60_000, 600_000, 604_800_000],
    vocab_cached_answer: () => ({ definition: 'An answer.', contextualMeaning: '', exampleSentences: [], categories: [], verdict: null, spokenAnswer: '' }),
    vocab_rate_card: () => ({ learningState: 'Review', currentStepIndex: 0, dueAtMs: 10 ** 13 }),
    vocab_play_front_tts: () => null,
    ...over,
  };
}

const key = (k: string) => act(async () => void fireEvent.keyDown(window, { key: k }));

afterEach(endSession);

describe('study session keys', () => {
  it.each([
    ['1', 'Again'],
    ['2', 'Hard'],
    ['3', 'Good'],
    ['4', 'Easy'],
  ])('Space reveals, %s rates %s and the next card comes on its front', async (k, rating) => {
    const calls = installFakeBridge(studyHandlers());
    await startSession();
    expect(screen.getByTestId('study-word').textContent).toBe('running');
    // Rating keys do nothing on the front.
    await key(k);
    expect(calls.some((c) => c.cmd === 'vocab_rate_card')).toBe(false);
    await key(' ');
    expect(screen.getByTestId('study-card').dataset.side).toBe('back');
    expect(['Again', 'Hard', 'Good', 'Easy'].map((r) => screen.getByTestId(`study-interval-${r}`).textContent)).toEqual(['1m', '1m', '10m', '7d']);
    await key(k);
    expect(calls.filter((c) => c.cmd === 'vocab_rate_card').map((c) => c.args)).toEqual([{ cardId: 'c1', rating }]);
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
    expect(screen.getByTestId('study-card').dataset.side).toBe('front');
  });

  it('the intervals on the rating buttons are written in the interface language', async () => {
    installFakeBridge(studyHandlers());
    appStore.getState().setUiLang('it');
    try {
      await startSession();
      await key(' ');
      expect(['Again', 'Hard', 'Good', 'Easy'].map((r) => screen.getByTestId(`study-interval-${r}`).textContent)).toEqual(['1 min', '1 min', '10 min', '7 giorni']);
    } finally {
      appStore.getState().setUiLang('en');
    }
  });

  it('Enter reveals too, R replays the card, and keys typed into the answer are not shortcuts', async () => {
    const calls = installFakeBridge(studyHandlers());
    await startSession();
    await key('r');
    expect(calls.filter((c) => c.cmd === 'vocab_play_front_tts').map((c) => c.args.cardId)).toEqual(['c1']);
    const typed = screen.getByTestId('study-typed');
    await act(async () => void fireEvent.keyDown(typed, { key: ' ' }));
    expect(screen.getByTestId('study-card').dataset.side).toBe('front');
    await key('Enter');
    expect(screen.getByTestId('study-card').dataset.side).toBe('back');
  });

  it('the focus goes from Show answer to the ratings group (not a rating), and back to Show answer on the next card', async () => {
    const calls = installFakeBridge(studyHandlers());
    await startSession();
    expect(document.activeElement).toBe(screen.getByTestId('study-reveal'));
    fireEvent.click(screen.getByTestId('study-reveal'));
    await flush();
    const ratings = screen.getByTestId('study-ratings');
    expect(document.activeElement).toBe(ratings);
    // From the group Space and Enter (a word card suggests no rating) rate nothing.
    for (const k of [' ', 'Enter']) {
      await act(async () => void fireEvent.keyDown(ratings, { key: k }));
      await act(async () => void fireEvent.keyUp(ratings, { key: k }));
    }
    expect(calls.some((c) => c.cmd === 'vocab_rate_card')).toBe(false);
    expect(screen.getByTestId('study-card').dataset.side).toBe('back');
    fireEvent.click(screen.getByTestId('study-rate-Good'));
    await flush();
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
    expect(document.activeElement).toBe(screen.getByTestId('study-reveal'));
  });

  it('a failed rating shows the back end text and keeps the card on its back', async () => {
    installFakeBridge(studyHandlers({ vocab_rate_card: () => { throw 'Query returned no rows'; } }));
    await startSession();
    await key(' ');
    await key('3');
    expect(screen.getByTestId('study-save-error').textContent).toBe('Saving the rating failed: Query returned no rows');
    expect(screen.getByTestId('study-word').textContent).toBe('running');
    expect(screen.getByTestId('study-card').dataset.side).toBe('back');
  });

  it('an answer that cannot be made is told in place, and rating still works', async () => {
    const calls = installFakeBridge(
      studyHandlers({
        vocab_cached_answer: () => null,
        vocab_generate_answer: () => {
          throw 'No language model is set up: no local model server is running and no cloud provider is chosen. Download a chat model or choose a provider in Settings → AI.';
        },
      }),
    );
    await startSession();
    await key(' ');
    await waitFor(() => expect(screen.getByTestId('study-answer').textContent).toMatch(/^No answer could be made for this card\. No language model is set up: .*Settings → AI\. Retry$/));
    // The back offers to ask again.
    const asked = calls.filter((c) => c.cmd === 'vocab_generate_answer').length;
    fireEvent.click(screen.getByTestId('study-answer-retry'));
    await waitFor(() => expect(calls.filter((c) => c.cmd === 'vocab_generate_answer').length).toBe(asked + 1));
    await waitFor(() => expect(screen.getByTestId('study-answer-retry')).toBeTruthy());
    await key('3');
    await waitFor(() => expect(calls.some((c) => c.cmd === 'vocab_rate_card')).toBe(true));
  });
});

describe('the session lives in the study slice', () => {
  it('is kept while the learner leaves the view or opens Browse, and ends with End', async () => {
    const calls = installFakeBridge({ ...studyHandlers(), vocab_list_all_cards: () => [], sentence_srs_list: () => [], vocab_deck_list: () => [], card_type_list: () => [] });
    await startSession();
    await key(' ');
    await key('4');
    cleanup();
    render(<VocabularyStudyView />);
    await flush();
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
    expect(screen.getByTestId('study-tally-Easy').textContent).toBe('1');
    fireEvent.click(screen.getByTestId('vstudy-tab-browse'));
    await flush();
    fireEvent.click(screen.getByTestId('vstudy-tab-study'));
    await flush();
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
    expect(calls.filter((c) => c.cmd === 'study_queue_due')).toHaveLength(1);
    fireEvent.click(screen.getByTestId('study-end'));
    await flush();
    expect(appStore.getState().studySession).toBeNull();
    expect(screen.getByTestId('study-idle')).toBeTruthy();
  });

  it('an answer and previews of a card already rated do not show on the next card', async () => {
    const late = { answer: deferred<unknown>(), intervals: deferred<unknown>() };
    const answer = (definition: string) => ({ definition, contextualMeaning: '', exampleSentences: [], categories: [], verdict: null, spokenAnswer: '' });
    installFakeBridge(
      studyHandlers({
        vocab_cached_answer: (a) => (a.cardId === 'c1' ? late.answer.promise : answer('Of the second card.')),
        vocab_preview_intervals: (a) => (a.cardId === 'c1' ? late.intervals.promise : [60_000, 60_000, 600_000, 604_800_000]),
      }),
    );
    await startSession();
    await key(' ');
    await key('3');
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
    await act(async () => {
      late.answer.resolve(answer('Of the first card.'));
      late.intervals.resolve([1, 2, 3, 4]);
    });
    await key(' ');
    expect(screen.getByTestId('study-answer').textContent).toBe('Of the second card.');
    expect(screen.getByTestId('study-interval-Good').textContent).toBe('10m');
  });

  it('a rating answered after the session moved on changes nothing', async () => {
    let answer!: (v: unknown) => void;
    installFakeBridge(studyHandlers({ vocab_rate_card: () => new Promise((r) => (answer = r)) }));
    await startSession();
    await key(' ');
    await key('1');
    // The learner ends the session and starts a new one before the rating is answered.
    fireEvent.click(screen.getByTestId('study-end'));
    await flush();
    fireEvent.click(screen.getByTestId('study-start'));
    await flush();
    await act(async () => answer({ learningState: 'Learning', currentStepIndex: 0, dueAtMs: Date.now() + 60_000 }));
    const s = appStore.getState().studySession!;
    expect(s.queue.map((q) => q.cardId)).toEqual(['c1', 'c2']);
    expect([s.waiting.length, s.counts.total]).toEqual([0, 0]);
  });

  it('a card suspended or deleted in Browse leaves the running session', async () => {
    const rows = [
      { cardId: 'c1', targetWord: 'running', sentence: 'A running here.', suspended: false },
      { cardId: 'c2', targetWord: 'ephemeral', sentence: 'An ephemeral here.', suspended: false },
    ];
    installFakeBridge({ ...studyHandlers(), vocab_list_all_cards: () => rows, sentence_srs_list: () => [], vocab_deck_list: () => [], card_type_list: () => [], vocab_set_cards_suspended: () => null });
    await startSession();
    fireEvent.click(screen.getByTestId('vstudy-tab-browse'));
    await flush();
    await act(async () => void fireEvent.click(screen.getByTestId('browse-suspend-running')));
    await flush();
    fireEvent.click(screen.getByTestId('vstudy-tab-study'));
    await flush();
    expect(screen.getByTestId('study-word').textContent).toBe('ephemeral');
  });
});

describe('a card edited in Browse during the session', () => {
  it('is read again and shows as edited', async () => {
    const rows = [{ cardId: 'c1', targetWord: 'running', sentence: 'A running here.', suspended: false }];
    const calls = installFakeBridge({
      ...studyHandlers(),
      vocab_list_all_cards: () => rows,
      sentence_srs_list: () => [],
      vocab_deck_list: () => [],
      card_type_list: () => [],
      vocab_update_card: () => null,
      vocab_get_study_card: () => ({ cardId: 'c1', targetWord: 'runner', subtitleText: 'A runner here.' }),
    });
    await startSession();
    fireEvent.click(screen.getByTestId('vstudy-tab-browse'));
    await flush();
    fireEvent.click(screen.getByTestId('browse-edit-running'));
    await flush();
    fireEvent.change(screen.getByTestId('editor-word'), { target: { value: 'runner' } });
    await act(async () => void fireEvent.click(screen.getByTestId('editor-save')));
    await flush();
    expect(calls.filter((c) => c.cmd === 'vocab_get_study_card').map((c) => c.args)).toEqual([{ cardId: 'c1' }]);
    fireEvent.click(screen.getByTestId('vstudy-tab-study'));
    await flush();
    expect(screen.getByTestId('study-word').textContent).toBe('runner');
    expect(screen.getByTestId('study-sentence').textContent).toBe('A runner here.');
  });
});

describe('study screen without cards', () => {
  it('offers a new card and the library', async () => {
    appStore.setState({ libView: 'card-study' });
    installFakeBridge(studyHandlers({ study_queue_counts: () => [0, 0] }));
    render(<VocabularyStudyView />);
    await flush();
    expect(screen.getByTestId('study-empty')).toBeTruthy();
    fireEvent.click(screen.getByTestId('study-open-library'));
    expect(appStore.getState().libView).toBe('player');
  });
});

describe('the study view counts in the learner’s language', () => {
  it.each([
    ['en', ['card pending', 'cards in total', '1 new · 1 learning · 2 review'], ['0 done · 2 left', '1 done · 1 left']],
    ['it', ['scheda in attesa', 'schede in totale', '1 nuova · 1 in apprendimento · 2 da ripassare'], ['0 fatte · 2 rimaste', '1 fatta · 1 rimasta']],
    ['ko', ['남은 카드', '전체 카드', '새 카드 1 · 학습 중 1 · 복습 2'], ['0장 완료 · 2장 남음', '1장 완료 · 1장 남음']],
  ] as const)('%s: what is pending and what is done, at one and at two', async (lang, [pending, total, today], [start, after]) => {
    installFakeBridge(studyHandlers({ study_queue_counts: () => [1, 2], study_queue_today: () => ({ new: 1, learning: 1, review: 2 }) }));
    appStore.getState().setUiLang(lang);
    try {
      render(<VocabularyStudyView />);
      await flush();
      expect(screen.getByTestId('study-pending').nextElementSibling?.textContent).toBe(pending);
      expect(screen.getByTestId('study-total').nextElementSibling?.textContent).toBe(total);
      expect(screen.getByTestId('study-today').textContent).toBe(today);
      fireEvent.click(screen.getByTestId('study-start'));
      await flush();
      expect(screen.getByTestId('study-progress').textContent).toBe(start);
      await key(' ');
      await key('3');
      expect(screen.getByTestId('study-progress').textContent).toBe(after);
    } finally {
      appStore.getState().setUiLang('en');
    }
  });
});
