// The Vocabulary tab's language-model tools against a fake bridge that also delivers events:
// the non-word review, the example batch and the word card with its Undo.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { answerHead, confirmQueue } from '../../../shared/confirm';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { deferred, installFakeBridge } from '../../../test/fakes';
import { ExampleFill, exampleBatches } from './ExampleFill';
import { ExtractDialog } from './ExtractDialog';
import { MarkedLine } from './MarkedLine';
import { NonwordCleanup } from './NonwordCleanup';
import { VocabularyTab } from './VocabularyTab';
import { WordCardDialog } from './WordCardMaker';

type Handler = (args: Record<string, unknown>) => unknown;

function bridge(handlers: Record<string, Handler>) {
  const calls = installFakeBridge(handlers);
  const emit = (event: string, payload: unknown) => act(async () => calls.emit(event, payload));
  return { calls, emit, called: calls.called };
}

const flush = () => act(async () => {});

beforeEach(() => {
  localStorage.clear();
  exampleBatches.setState({ byMedia: {} });
});
afterEach(() => {
  cleanup();
  confirmQueue.setState({ queue: [] });
  delete window.__VELLUMORA__;
});

describe('cleaning up names and non-words', () => {
  const toLearn = [
    { lemma: 'gatsby', pos: 'PROPN' },
    { lemma: 'harbour', pos: 'NOUN' },
    { lemma: 'um', pos: 'INTJ' },
  ];

  it('shows the busy text, reviews the picks and excludes only those still ticked', async () => {
    let answer!: (v: string[]) => void;
    let refreshed = 0;
    const b = bridge({
      vocab_classify_nonwords: () => new Promise((ok) => (answer = ok)),
      vocab_mark_words_bulk: () => 1,
    });
    render(<NonwordCleanup videoId={7} toLearn={toLearn} onChanged={() => void refreshed++} />);
    fireEvent.click(screen.getByTestId('va-cleanup-run'));
    await flush();
    expect(screen.getByTestId('va-cleanup-busy').textContent).toBe('Asking the AI which words are names or not words…');
    expect(b.called('vocab_classify_nonwords')[0].args).toEqual({ lemmas: ['gatsby', 'harbour', 'um'] });
    await act(async () => answer(['gatsby', 'um', 'zzz']));
    expect(screen.getByTestId('va-cleanup-message').textContent).toBe('The AI picked 2 names or non-words. Untick any you want to keep.');
    fireEvent.click(screen.getByTestId('va-cleanup-pick-um'));
    expect(screen.getByTestId('va-cleanup-apply').textContent).toBe('Apply 1 exclusion');
    fireEvent.click(screen.getByTestId('va-cleanup-apply'));
    await flush();
    expect(b.called('vocab_mark_words_bulk')[0].args).toEqual({ words: [{ lemma: 'gatsby', pos: 'PROPN' }], mark: 'excluded' });
    expect(refreshed).toBe(1);
    expect(screen.getByTestId('va-cleanup-message').textContent).toBe('Excluded 1 word.');
    expect(screen.queryByTestId('va-cleanup-review')).toBeNull();
  });

  it.each([
    [() => [], 'The AI found no names or non-words among these words.'],
    [
      () => {
        throw 'no active language model';
      },
      'AI clean-up failed: no active language model',
    ],
  ])('reports an empty answer or a failure (%#)', async (reply, text) => {
    const b = bridge({ vocab_classify_nonwords: reply });
    render(<NonwordCleanup videoId={7} toLearn={toLearn} onChanged={() => undefined} />);
    fireEvent.click(screen.getByTestId('va-cleanup-run'));
    await flush();
    expect(screen.getByTestId('va-cleanup-message').textContent).toBe(text);
    expect(b.called('vocab_mark_words_bulk')).toEqual([]);
    expect((screen.getByTestId('va-cleanup-run') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('filling example sentences', () => {
  const ids = ['c1', 'c2', 'c3', 'c4', 'c5', 'c6'];
  const status = (done: number, failed: number, running: boolean) => ({ mediaId: 7, total: 6, done, failed, running, error: null, failedCardIds: [] });

  it('asks before six cards with the provider named, then follows the progress events', async () => {
    let missing = ids;
    const b = bridge({
      vocab_cards_missing_example: () => missing,
      vocab_example_batch_status: () => null,
      vocab_resume_example_queue: () => ({ queued: 0, started: false }),
      provider_status: () => ({ active_provider: 'openai' }),
      vocab_generate_examples_batch: () => ({ queued: 6, started: true }),
    });
    render(<ExampleFill mediaId={7} />);
    await flush();
    fireEvent.click(screen.getByText('Fill examples for 6 cards'));
    await flush();
    expect(confirmQueue.getState().queue[0]?.body).toBe('Generate AI examples for 6 cards? This makes 6 calls using your OpenAI API key.');
    await act(async () => answerHead('yes'));
    await flush();
    expect(b.called('vocab_generate_examples_batch')[0].args).toEqual({ cardIds: ids });
    await b.emit('vocab-example-batch-progress', status(3, 0, true));
    await b.emit('vocab-example-batch-progress', status(2, 0, true));
    expect(screen.getByTestId('va-examples-status').textContent).toBe('Generating examples… 3/6');
    expect(screen.queryByTestId('va-examples-fill')).toBeNull();
    missing = ['c6'];
    await b.emit('vocab-example-batch-progress', status(5, 1, false));
    await b.emit('vocab-example-batch-progress', status(5, 1, true));
    expect(screen.getByTestId('va-examples-status').textContent).toBe('Examples ready for 5 cards; 1 failed.');
    await flush();
    expect(screen.getByTestId('va-examples-fill').textContent).toBe('Fill examples for 1 card');
  });

  it('declining starts nothing; a start that fails shows the reason', async () => {
    const b = bridge({
      vocab_cards_missing_example: () => ids,
      vocab_example_batch_status: () => status(0, 0, false),
      vocab_resume_example_queue: () => ({ queued: 0, started: false }),
      provider_status: () => ({ active_provider: 'local' }),
      vocab_generate_examples_batch: () => {
        throw 'no model configured';
      },
    });
    render(<ExampleFill mediaId={7} />);
    await flush();
    fireEvent.click(screen.getByTestId('va-examples-fill'));
    await flush();
    expect(confirmQueue.getState().queue[0]?.body).toBe(
      'Generate AI examples for 6 cards? This runs 6 local model calls in the background and can take a few minutes.',
    );
    await act(async () => answerHead(null));
    expect(b.called('vocab_generate_examples_batch')).toEqual([]);
    fireEvent.click(screen.getByTestId('va-examples-fill'));
    await flush();
    await act(async () => answerHead('yes'));
    await flush();
    expect(appStore.getState().notification?.message).toBe('Could not start the example sentences: no model configured');
  });

  it('a count read before cards were added that answers last does not replace the newer one', async () => {
    const first = deferred<string[]>();
    let reads = 0;
    bridge({
      vocab_cards_missing_example: () => (++reads === 1 ? first.promise : ids),
      vocab_example_batch_status: () => null,
      vocab_resume_example_queue: () => ({ queued: 0, started: false }),
    });
    const { rerender } = render(<ExampleFill mediaId={7} refreshKey={0} />);
    await flush();
    rerender(<ExampleFill mediaId={7} refreshKey={1} />);
    await flush();
    expect(screen.getByTestId('va-examples-fill').textContent).toBe('Fill examples for 6 cards');
    await act(async () => first.resolve([]));
    expect(screen.getByTestId('va-examples-fill').textContent).toBe('Fill examples for 6 cards');
  });

  it('picks up a queue left from an earlier run when it opens', async () => {
    const b = bridge({
      vocab_cards_missing_example: () => [],
      vocab_example_batch_status: () => status(0, 0, true),
      vocab_resume_example_queue: () => ({ queued: 2, started: true }),
    });
    render(<ExampleFill mediaId={7} />);
    await flush();
    expect(b.called('vocab_resume_example_queue')[0].args).toEqual({ mediaId: 7 });
    expect(screen.getByTestId('va-examples-status').textContent).toBe('Generating examples… 0/6');
  });
});

describe('a word card from a line', () => {
  const cue = { id: 5, video_id: 7, start_time: 1, end_time: 2, text: 'We pick up the car.', highlights: null } as unknown as Cue;

  function cardBridge(extra: Record<string, Handler> = {}) {
    let highlights: string | null = null;
    const b = bridge({
      vocab_add_card: () => ({ cardId: 'card-1', created: true }),
      vocab_analysis_get: () => ({ cardId: 'card-1', state: 'pending' }),
      update_subtitle_highlights: (a) => void (highlights = a.highlights as string),
      vocab_delete_card: () => null,
      vocab_analysis_retry: () => 1,
      ...extra,
    });
    return Object.assign(b, { highlights: () => highlights });
  }

  beforeEach(() => appStore.setState({ subtitles: [cue] }));

  it('makes a phrase card in the last deck, marks it in the line, and Undo removes both', async () => {
    localStorage.setItem('vocab-creator-deck', 'deck-9');
    localStorage.setItem('vocab-mark-colors', '{"color":"#00ff00","textColor":"#000000"}');
    const b = cardBridge();
    let closed = false;
    render(<WordCardDialog cue={cue} onClose={() => (closed = true)} />);
    fireEvent.click(screen.getByTestId('va-card-word-1'));
    fireEvent.click(screen.getByTestId('va-card-word-2'));
    expect((screen.getByTestId('va-card-word') as HTMLInputElement).value).toBe('pick up');
    fireEvent.change(screen.getByTestId('va-card-note'), { target: { value: ' phrasal ' } });
    fireEvent.click(screen.getByTestId('va-card-create'));
    await flush();
    expect(b.called('vocab_add_card')[0].args).toEqual({ subtitleId: 5, targetWord: 'pick up', userNote: 'phrasal', cardTypeId: null, deckId: 'deck-9' });
    expect(JSON.parse(b.highlights()!)).toEqual([{ exact: 'pick up', prefix: 'We ', suffix: ' the car.', color: '#00ff00', textColor: '#000000' }]);
    expect(appStore.getState().subtitles[0].highlights).toBe(b.highlights());
    expect(screen.getByTestId('va-card-notice').textContent).toBe('Card created for “pick up”.');
    expect(screen.getByTestId('va-card-analysis').textContent).toBe('Analyzing… ');
    fireEvent.click(screen.getByTestId('va-card-undo'));
    await flush();
    expect(b.called('vocab_delete_card')[0].args).toEqual({ cardId: 'card-1' });
    expect(b.highlights()).toBe('[]');
    expect(appStore.getState().subtitles[0].highlights).toBe('[]');
    expect(closed).toBe(true);
  });

  it('the line shows the stored mark in its colours', () => {
    const { container } = render(<MarkedLine text="We pick up the car." highlights='[{"exact":"pick up","prefix":"We ","suffix":" the","color":"#00ff00","textColor":"#000000"}]' />);
    const mark = container.querySelector('mark')!;
    expect(mark.textContent).toBe('pick up');
    expect(mark.style.background).toBe('rgb(0, 255, 0)');
    expect(container.textContent).toBe('We pick up the car.');
  });

  it('says a word missing from the line is not marked, and follows the analysis to review', async () => {
    let state = 'pending';
    let error: string | null = null;
    const b = cardBridge({ vocab_analysis_get: () => ({ state, error }) });
    render(<WordCardDialog cue={cue} onClose={() => undefined} />);
    fireEvent.change(screen.getByTestId('va-card-word'), { target: { value: 'truck' } });
    fireEvent.click(screen.getByTestId('va-card-create'));
    await flush();
    expect(screen.getByTestId('va-card-notice').textContent).toBe('Card created for “truck”. It does not occur in this line, so it is not marked there.');
    expect(b.called('update_subtitle_highlights')).toEqual([]);
    state = 'failed';
    await b.emit('vocab-analysis-updated', { cardId: 'other', state: 'failed' });
    expect(screen.getByTestId('va-card-analysis').textContent).toContain('Analyzing…');
    await b.emit('vocab-analysis-updated', { cardId: 'card-1', state: 'failed' });
    await flush();
    expect(screen.getByTestId('va-card-analysis').textContent).toBe('Analysis failed Retry');
    // With the reason the back end stored, it is said.
    error = 'LLM server is not reachable.';
    await b.emit('vocab-analysis-updated', { cardId: 'card-1', state: 'failed' });
    await flush();
    expect(screen.getByTestId('va-card-analysis').textContent).toBe('Analysis failed: LLM server is not reachable. Retry');
    fireEvent.click(screen.getByTestId('va-card-retry'));
    await flush();
    expect(b.called('vocab_analysis_retry')[0].args).toEqual({ cardIds: ['card-1'] });
    state = 'proposed';
    await b.emit('vocab-analysis-updated', { cardId: 'card-1', state: 'proposed' });
    await flush();
    fireEvent.click(screen.getByTestId('va-card-review'));
    expect(appStore.getState().analysisReviewCardId).toBe('card-1');
    appStore.getState().closeAnalysisReview();
  });

  it('never offers Undo for a card that already existed, and reports a failure', async () => {
    const b = cardBridge({ vocab_add_card: () => ({ cardId: 'old', created: false }) });
    render(<WordCardDialog cue={cue} onClose={() => undefined} />);
    fireEvent.click(screen.getByTestId('va-card-word-4'));
    fireEvent.click(screen.getByTestId('va-card-create'));
    await flush();
    expect(screen.getByTestId('va-card-notice').textContent).toBe('You already have a card for “car”.');
    expect(screen.queryByTestId('va-card-undo')).toBeNull();
    expect(b.called('update_subtitle_highlights')).toEqual([]);
    cleanup();

    cardBridge({
      vocab_add_card: () => {
        throw 'no such subtitle';
      },
    });
    render(<WordCardDialog cue={cue} onClose={() => undefined} />);
    fireEvent.click(screen.getByTestId('va-card-word-0'));
    fireEvent.click(screen.getByTestId('va-card-create'));
    await flush();
    expect(screen.getByTestId('va-card-error').textContent).toBe('Could not create the card: no such subtitle');
    expect(screen.getByTestId('va-card-create')).toBeTruthy();
  });
});

describe('finding words: a run', () => {
  const lines = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, start_time: i, end_time: i + 1, text: `line ${i + 1}` }) as unknown as Cue);

  it('reads the new lines batch by batch, keeps the dialog open until Stop, and says how far it got; the focus stays in the dialog', async () => {
    const replies: ReturnType<typeof deferred<{ answer: string }>>[] = [];
    let closed = 0;
    const b = bridge({
      resolve_study_lang: () => 'ko',
      vocab_extract_analyzed: () => [1, 2, 3, 4, 5, 6],
      vocab_extract_load: () => [],
      setting_get: () => JSON.stringify({ levels: { ko: 'A2' } }),
      vocab_extract_prompt: () => 'find words',
      llm_chat: () => {
        replies.push(deferred());
        return replies.at(-1)!.promise;
      },
      vocab_extract_validate: (a) => ({ candidates: [{ key: `k${(a.cues as { subtitleId: number }[])[0].subtitleId}`, citation: 'w', occurrences: [] }], invalid: 0, unlocated: 0 }),
      vocab_extract_save: () => null,
    });
    appStore.setState({ videoId: 7, uiLang: 'en', vocabExtracting: false });
    render(<ExtractDialog cues={lines} onClose={() => void closed++} />);
    await flush();
    expect(screen.getByTestId('ex-confirm').textContent).toContain('24 lines · about 2 AI requests');
    const start = screen.getByTestId('ex-new');
    start.focus();
    fireEvent.click(start);
    await flush();
    expect(screen.getByTestId('ex-progress').textContent).toBe('Reading lines 1–12 · Batch 1 of 2');
    const dialog = screen.getByTestId('ex-dialog');
    expect(document.activeElement).toBe(dialog);
    expect(b.called('vocab_extract_prompt')[0].args).toEqual({ studyLang: 'ko', explainLang: 'en', level: 'A2' });
    expect((b.called('llm_chat')[0].args.messages as { content: string }[])[1].content).toContain('line 7');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toBe(0);
    const stop = screen.getByTestId('ex-stop');
    stop.focus();
    fireEvent.click(stop);
    await act(async () => replies[0].resolve({ answer: '[]' }));
    expect(screen.getByTestId('ex-summary').textContent).toBe('Stopped after batch 1 of 2');
    expect(document.activeElement).toBe(dialog);
    expect(b.called('llm_chat')).toHaveLength(1);
    expect(screen.getByTestId('ex-cand-k7')).toBeTruthy();
    fireEvent.click(screen.getByText('Close'));
    expect(closed).toBe(1);
  });
});

describe('finding words: the confirmation', () => {
  it.each([
    ['en', 'Your Korean level', '1 line · about 1 AI request'],
    ['it', 'Il tuo livello di coreano', "1 battuta · circa 1 richiesta all'IA"],
    ['ja', 'あなたの韓国語のレベル', '1行 · AI へのリクエスト約 1回'],
  ] as const)('names the study language and counts one line as one in %s', async (uiLang, level, counts) => {
    bridge({ resolve_study_lang: () => 'ko', vocab_extract_analyzed: () => [], vocab_extract_load: () => [], setting_get: () => null });
    appStore.setState({ videoId: 7, uiLang, vocabExtracting: false });
    render(<ExtractDialog cues={[{ id: 1, start_time: 0, end_time: 1, text: 'line 1' } as unknown as Cue]} onClose={() => undefined} />);
    await flush();
    const confirm = screen.getByTestId('ex-confirm').textContent;
    expect(confirm).toContain(counts);
    expect(confirm).toContain(level);
  });
});

describe('the word list of media in another language', () => {
  it.each([
    ['en', 'This media is studied in Korean'],
    ['it', 'Questo contenuto si studia in coreano'],
  ] as const)('names the language in %s', async (uiLang, text) => {
    bridge({ resolve_study_lang: () => 'ko' });
    appStore.setState({ videoId: 7, uiLang });
    render(<VocabularyTab videoId={7} />);
    await flush();
    expect(screen.getByTestId('vocab-english-only').textContent).toContain(text);
  });
});

describe('finding words: the level per language and examples for the cards added', () => {
  const occ = (id: number) => ({ subtitleId: id, start: 0, end: 3, cueText: 'line' });
  const cands = ['alpha', 'beta', 'gamma'].map((key, i) => ({ candidate: { key, citation: key, occurrences: [occ(i + 1)] }, addedCardId: null }));

  it('shows and stores the profile level of the study language, adds picks without extras and offers one batch for the new cards', async () => {
    let profile = JSON.stringify({ level: 'C1', levels: { ko: 'A2' }, goals: 'g' });
    const b = bridge({
      resolve_study_lang: () => 'ko',
      vocab_extract_analyzed: () => [],
      vocab_extract_load: () => cands,
      setting_get: () => profile,
      setting_set: (a) => void (profile = a.value as string),
      vocab_add_extracted: (a) => (a.candKey === 'beta' ? { cardId: 'old', created: false } : { cardId: `card-${a.candKey}`, created: true }),
      provider_status: () => ({ active_provider: 'local' }),
      vocab_generate_examples_batch: () => ({ queued: 2, started: true }),
      vocab_example_batch_status: () => ({ mediaId: 7, total: 2, done: 0, failed: 0, running: true }),
    });
    appStore.setState({ videoId: 7, uiLang: 'en', vocabExtracting: false });
    render(<ExtractDialog cues={[]} onClose={() => undefined} />);
    await flush();
    expect((screen.getByTestId('ex-level') as HTMLSelectElement).value).toBe('A2');
    fireEvent.change(screen.getByTestId('ex-level'), { target: { value: 'B1' } });
    await flush();
    expect(JSON.parse(profile)).toEqual({ level: 'C1', levels: { ko: 'B1' }, goals: 'g' });

    fireEvent.click(screen.getByTestId('ex-previous'));
    for (const k of ['alpha', 'beta', 'gamma']) fireEvent.click(screen.getByTestId(`ex-cand-${k}`).querySelector('input')!);
    fireEvent.click(screen.getByTestId('ex-add-selected'));
    await flush();
    expect(b.called('vocab_add_extracted').map((c) => c.args.spawnExtras)).toEqual([false, false, false]);
    fireEvent.click(screen.getByText('Generate example sentences for 2 new cards'));
    await flush();
    expect(b.called('vocab_generate_examples_batch')[0].args).toEqual({ cardIds: ['card-alpha', 'card-gamma'] });
    expect(screen.getByTestId('va-examples-status').textContent).toBe('Generating examples… 0/2');
    expect(screen.queryByTestId('ex-examples')).toBeNull();
  });
});
