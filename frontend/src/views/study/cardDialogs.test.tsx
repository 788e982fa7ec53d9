// The analysis review and the duplicates dialog against a fake shell bridge, and the rules they
// and the card editor are built on.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../store';
import { installFakeBridge } from '../../test/fakes';
import { AnalysisReviewDialog } from './analysis/AnalysisReviewDialog';
import { DuplicatesDialog } from './browse/DuplicatesDialog';
import { allowedDecisions, confirmArgs, isStaleEntryError, readAnalysisView } from './analysis/analysis';
import { differingFields, mergeChoices, readMergeGroups } from './browse/duplicates';
import { mediaErrorKey } from './cardMedia';
import { fieldsOf, parseGrammar, saveCalls } from './browse/CardEditor';
import { hearFailure, selectedPhrase, spokenSpans, splitWords, WordSentence } from './session/WordSentence';

type Handler = (args: Record<string, unknown>) => unknown;

// A bridge whose events the test sends itself.
function installBridge(handlers: Record<string, Handler>) {
  const calls = installFakeBridge(handlers);
  const emit = (event: string, payload: unknown) => act(async () => calls.emit(event, payload));
  return { calls, emit, count: (cmd: string) => calls.called(cmd).length };
}

const flush = () => act(async () => {});

const proposal = { entryKind: 'word', lemma: 'run', upos: 'VERB', lexicalFeatures: {}, occurrenceFeatures: { VerbForm: 'Ger' }, uncertainty: 'could be a noun' };
const view = (over: Record<string, unknown> = {}) => ({
  cardId: 'c2',
  state: 'proposed',
  surface: 'running',
  sentence: 'She was running late.',
  lang: 'en',
  proposed: proposal,
  proposedCitation: 'run',
  allowedFeatures: [],
  existing: { cardId: 'c1', citation: 'run', forms: 1 },
  foldable: true,
  foldDropsOrganization: false,
  ...over,
});
const common = { card_type_list: () => [{ id: 't1', name: 'Basic' }], vocab_get_study_card: () => ({ cardTypeId: 't1' }) };

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('analysis review dialog', () => {
  it('offers adding the form only to a card without history, and says why not', async () => {
    installBridge({ ...common, vocab_analysis_get: () => view({ foldable: false }) });
    render(<AnalysisReviewDialog cardId="c2" onClose={() => undefined} />);
    await flush();
    expect(screen.getByTestId('analysis-unsure').textContent).toBe("The model wasn't sure: could be a noun");
    expect(screen.getByTestId('analysis-not-foldable').textContent).toBe(
      'This card already has reviews, a note or media, so keep it separate for now — you can merge them in Possible duplicates.',
    );
    expect(screen.queryByText('Add as a form')).toBeNull();
    expect(screen.queryByTestId('analysis-decision-attach')).toBeNull();
    expect((screen.getByTestId('analysis-decision-separate') as HTMLInputElement).checked).toBe(true);
  });

  it('adds the form to the entry it names', async () => {
    const b = installBridge({ ...common, vocab_analysis_get: () => view(), vocab_analysis_confirm: () => ({}) });
    let closed = false;
    render(<AnalysisReviewDialog cardId="c2" onClose={() => (closed = true)} />);
    await flush();
    expect(screen.getByText('Add as a form')).toBeTruthy();
    fireEvent.click(screen.getByTestId('analysis-confirm'));
    await flush();
    const sent = b.calls.find((c) => c.cmd === 'vocab_analysis_confirm')?.args;
    expect(sent).toMatchObject({ cardId: 'c2', decision: 'attach', attachTo: 'c1', analysis: { lemma: 'run', upos: 'VERB' } });
    expect(closed).toBe(true);
  });

  it.each([
    ['database is locked', 'database is locked'],
    ['not-foldable', 'That entry changed in the meantime. Check the word again.'],
    ['entry-exists: c9', 'That entry changed in the meantime. Check the word again.'],
  ])('a refused confirmation (%s) keeps the dialog open with its text', async (refusal, shownText) => {
    installBridge({
      ...common,
      vocab_analysis_get: () => view(),
      vocab_analysis_confirm: () => {
        throw refusal;
      },
    });
    let closed = false;
    render(<AnalysisReviewDialog cardId="c2" onClose={() => (closed = true)} />);
    await flush();
    fireEvent.click(screen.getByTestId('analysis-confirm'));
    await flush();
    expect(screen.getByTestId('analysis-error').textContent).toBe(shownText);
    expect(screen.getByTestId('analysis-dialog')).toBeTruthy();
    expect(closed).toBe(false);
  });

  it('reads the card again when its analysis was updated, and only for this card', async () => {
    let state = 'pending';
    const b = installBridge({ ...common, vocab_analysis_get: () => view({ state, existing: null }) });
    render(<AnalysisReviewDialog cardId="c2" onClose={() => undefined} />);
    await flush();
    expect(screen.getByTestId('analysis-pending')).toBeTruthy();
    await b.emit('vocab-analysis-updated', { cardId: 'other', state: 'proposed' });
    expect(b.count('vocab_analysis_get')).toBe(1);
    state = 'proposed';
    await b.emit('vocab-analysis-updated', { cardId: 'c2', state: 'proposed' });
    await flush();
    expect(b.count('vocab_analysis_get')).toBe(2);
    expect(screen.getByTestId('analysis-lemma')).toBeTruthy();
    expect(screen.getByTestId('analysis-confirm').textContent).toBe('Confirm');
  });

  it('rules: decisions, arguments, stale refusals', () => {
    const v = readAnalysisView(view())!;
    expect(allowedDecisions(null, false)).toEqual(['new']);
    expect(allowedDecisions(v.existing, true)).toEqual(['attach', 'separate']);
    expect(allowedDecisions(v.existing, false)).toEqual(['separate']);
    expect(confirmArgs('c2', { ...v.proposed!, lemma: ' run ' }, 'separate', v.existing)).toMatchObject({ decision: 'separate', attachTo: null, analysis: { lemma: 'run' } });
    expect(readAnalysisView({ state: 'proposed' })).toBeNull();
    expect(isStaleEntryError('no-such-entry')).toBe(true);
    expect(isStaleEntryError('disk full: not-foldable')).toBe(false);
  });
});

const mergeCard = (cardId: string, over: Record<string, unknown> = {}) => ({
  cardId,
  targetWord: cardId,
  surfaceForm: cardId,
  sentence: `${cardId}.`,
  reviews: 0,
  deckId: null,
  deckName: null,
  tags: [],
  userNote: null,
  cardTypeId: 't1',
  suspended: false,
  ipaUs: null,
  ipaUk: null,
  mediaFile: null,
  grammar: null,
  ...over,
});
const group = (cards = [mergeCard('running', { reviews: 3 }), mergeCard('runs', { deckId: 'd1', deckName: 'Verbs' })]) => ({
  lang: 'en',
  lemma: 'run',
  upos: 'VERB',
  citation: 'run',
  cards,
  suggestedSurvivor: 'running',
});

describe('possible duplicates', () => {
  it('a group that changed meanwhile is refused in place and read again', async () => {
    const b = installBridge({
      card_type_list: () => [],
      vocab_merge_groups: () => [group()],
      vocab_merge_entries: () => {
        throw 'not-the-same-entry';
      },
    });
    render(<DuplicatesDialog onClose={() => undefined} onChanged={() => undefined} />);
    await flush();
    expect(screen.getByTestId('duplicates-position').textContent).toBe('1 of 1');
    fireEvent.change(screen.getByTestId('duplicates-field-deck'), { target: { value: 'runs' } });
    fireEvent.click(screen.getByTestId('duplicates-merge'));
    await flush();
    expect(b.calls.find((c) => c.cmd === 'vocab_merge_entries')?.args).toEqual({
      survivor: 'running',
      others: ['runs'],
      choices: { deckFrom: 'runs', cardTypeFrom: null, suspendedFrom: null, ipaFrom: null, mediaFrom: null, grammarFrom: null },
    });
    expect(screen.getByTestId('duplicates-error').textContent).toBe('These cards are no longer the same word.');
    expect(b.count('vocab_merge_groups')).toBe(2);
  });

  it('only the fields where the included cards differ need a choice', () => {
    const [g] = readMergeGroups([group([mergeCard('a', { ipaUs: 'x' }), mergeCard('b', { suspended: true }), mergeCard('c', { ipaUs: 'x', grammar: 'g' })])]);
    expect(differingFields(g.cards)).toEqual(['suspended', 'ipa', 'grammar']);
    expect(differingFields([g.cards[0], g.cards[2]])).toEqual(['grammar']);
    // A choice naming the survivor or a card left out keeps the survivor's own value.
    expect(mergeChoices('a', ['a', 'c'], { grammar: 'c', ipa: 'a', suspended: 'b' })).toMatchObject({ grammarFrom: 'c', ipaFrom: null, suspendedFrom: null });
    // Groups of fewer than two readable cards are no groups; an unknown survivor falls back.
    expect(readMergeGroups([group([mergeCard('a')]), { ...group(), suggestedSurvivor: 'zz' }]).map((x) => x.suggestedSurvivor)).toEqual(['running']);
  });
});

describe('card media and editor rules', () => {
  it.each([
    ['unsupported video type; allowed: mp4, m4v, webm, mov', 'vc_nc_bad_type'],
    ['video is 51 MB; the limit is 50 MB', 'vc_nc_too_large'],
    ['No such file or directory', null],
  ])('%s', (error, key) => expect(mediaErrorKey(error)).toBe(key));

  it('saves only what changed, with the bare file name of the card media', () => {
    const card = { cardId: 'c1', targetWord: 'run', sentence: 'I run.', userNote: null, ipaUs: 'rʌn', mediaPath: '/d/card_media/ab.jpg', mediaKind: 'image', deckId: null, tags: ['a'] };
    const was = fieldsOf(card);
    expect(was.media).toEqual({ file: 'ab.jpg', path: '/d/card_media/ab.jpg', kind: 'image' });
    expect(saveCalls('c1', was, was)).toEqual([]);
    const names = (now: Partial<typeof was>) => saveCalls('c1', was, { ...was, ...now }).map((c) => c.name);
    expect(names({ note: 'n' })).toEqual(['vocab_update_card']);
    expect(names({ tags: 'a, ,a ' })).toEqual([]);
    expect(names({ tags: 'a, b', deckId: 'd1' })).toEqual(['vocab_card_set_organization']);
    expect(names({ ipaUk: 'rʌn' })).toEqual(['vocab_set_card_ipa']);
    expect(saveCalls('c1', was, { ...was, media: null })).toEqual([{ name: 'vocab_set_card_media', args: { cardId: 'c1', mediaFile: null, mediaKind: null } }]);
    expect(saveCalls('c1', was, { ...was, grammar: 'VERB: running\n\n  runs ' })).toEqual([
      { name: 'vocab_set_card_grammar', args: { cardId: 'c1', readings: [{ pos: 'VERB', form: 'running' }, { pos: '', form: 'runs' }] } },
    ]);
    expect(parseGrammar(fieldsOf({ ...card, grammar: [{ pos: 'NOUN', form: 'a: b' }] }).grammar)).toEqual([{ pos: 'NOUN', form: 'a: b' }]);
  });
});

describe('word menu', () => {
  it.each([
    ["She's running late.", ["She's", 'running', 'late']],
    ['well-known, re-used', ['well-known', 're-used']],
    ['— 42 —', ['42']],
  ])('words of %j', (text, words) => {
    const pieces = splitWords(text);
    expect(pieces.map((p) => p.text).join('')).toBe(text);
    expect(pieces.filter((p) => p.word).map((p) => p.text)).toEqual(words);
  });

  it.each([
    ['running', null],
    ['  running \n late ', 'running late'],
    ['late.', null],
  ])('selection %j makes phrase %j', (sel, phrase) => expect(selectedPhrase(sel)).toBe(phrase));

  it('adds the clicked word as a card; its keys stay out of the study screen; the hint goes after three uses', async () => {
    localStorage.removeItem('vstudy-word-menu-uses');
    const b = installBridge({ vocab_add_manual_card: () => ({ cardId: 'n1', created: true }) });
    const seen: string[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener('keydown', onKey);
    try {
      render(<WordSentence text="She was running late." cardId="c1" />);
      expect(screen.getByTestId('word-menu-hint').textContent).toBe('Click or right-click a word to add it as a card.');
      fireEvent.keyDown(screen.getByTestId('word-running'), { key: 'Enter' });
      expect(seen).toEqual([]);
      fireEvent.click(screen.getByTestId('word-menu-add'));
      await flush();
      expect(b.calls.find((c) => c.cmd === 'vocab_add_manual_card')?.args).toMatchObject({ targetWord: 'running', sentence: 'She was running late.' });
      fireEvent.contextMenu(screen.getByTestId('word-late'));
      fireEvent.click(screen.getByTestId('word-She'));
      expect(screen.queryByTestId('word-menu-hint')).toBeNull();
      expect(localStorage.getItem('vstudy-word-menu-uses')).toBe('3');
    } finally {
      window.removeEventListener('keydown', onKey);
    }
  });
});

describe('hearing a phrase', () => {
  const sentence = 'The  Cat’s hat, the cat’s mat.';
  const words = (spans: [number, number][] | null) => spans?.map(([a, b]) => sentence.slice(a, b)) ?? null;

  it.each([
    // The back end counts the phrase's words split at white space, punctuation included.
    ["cat's hat,", 0, ['Cat’s', 'hat,']],
    ['THE cat’s', 0, ['The', 'Cat’s']],
    // Found twice: the occurrence around the word the menu was opened on.
    ["cat's", sentence.indexOf('cat’s mat'), ['cat’s']],
    ["cat's", 100, ['Cat’s']],
    ['dog', 0, null],
    ['  ', 0, null],
  ] as const)('%j near %d lies on %j', (phrase, anchor, want) => expect(words(spokenSpans(sentence, phrase, anchor))).toEqual(want));

  it.each([
    ['card-tts-cloud-failed: the Tavrel voice could not speak this es card (HTTP 500)', 'the Tavrel voice could not speak this es card (HTTP 500)'],
    ['no local voice', null],
  ])('a failure %j reads %j', (error, shown) => expect(hearFailure(error)).toBe(shown));

  it('marks each word as the back end speaks it, only for this card, and clears when done', async () => {
    let finish!: () => void;
    const b = installBridge({ vocab_play_selection_tts: () => new Promise<null>((r) => (finish = () => r(null))) });
    render(<WordSentence text="She was running late, she was." cardId="c1" />);
    await flush();
    const spoken = () => [...document.querySelectorAll('[data-spoken="true"]')].map((e) => e.textContent);
    // The second "she was" is opened and heard.
    fireEvent.click(screen.getAllByTestId('word-was')[1]);
    await act(async () => void fireEvent.click(screen.getByTestId('word-menu-hear')));
    expect(b.calls.find((c) => c.cmd === 'vocab_play_selection_tts')?.args).toMatchObject({ cardId: 'c1', text: 'was', accessToken: null });
    expect(spoken()).toEqual([]);
    await b.emit('hear-word', { cardId: 'c1', index: 0 });
    expect(spoken()).toEqual(['was']);
    expect(screen.getAllByTestId('word-was')[1].dataset.spoken).toBe('true');
    await b.emit('hear-word', { cardId: 'other', index: 0 });
    await b.emit('hear-word', { cardId: 'c1', index: 5 });
    expect(spoken()).toEqual([]);
    await act(async () => finish());
    await b.emit('hear-word', { cardId: 'c1', index: 0 });
    expect(spoken()).toEqual([]);
  });

  it('"Ask AI about it" opens the assistant in card mode with a question about the word in its input', () => {
    installBridge({});
    render(<WordSentence text="She was running late." cardId="c1" />);
    fireEvent.click(screen.getByTestId('word-running'));
    fireEvent.click(screen.getByTestId('word-menu-ask'));
    const s = appStore.getState();
    expect([s.assistantOpen, s.assistantMode]).toEqual([true, 'card']);
    expect(s.assistantDraft).toBe('What does "running" mean in this sentence, and how is it used? "She was running late."');
    expect(screen.queryByTestId('word-menu')).toBeNull();
  });
});
