import { describe, expect, it } from 'vitest';
import type { Translate } from '../../i18n/useT';
import { DEFAULT_PANEL_SETTINGS } from '../../shared/assistant/prompts';
import type { PanelMessage } from './conversation';
import {
  initialPanel,
  localNotice,
  modelLabel,
  needsLocalCheck,
  panelFace,
  panelReducer,
  placeholderText,
  question,
  regenerationOf,
  statusText,
  type FaceOf,
  type PanelEvent,
  type PanelState,
  type Readiness,
} from './assistantModel';

const start = initialPanel(DEFAULT_PANEL_SETTINGS);
const after = (events: PanelEvent[], from: PanelState = start) => events.reduce(panelReducer, from);
// A text shows as its key, with its values after it.
const tr: Translate = (key, vars) => (vars ? `${key}(${Object.values(vars).join(',')})` : key);
const saved = { ...DEFAULT_PANEL_SETTINGS, maxTokens: 256 };
const checking: PanelEvent = { type: 'checkLocal' };
const starting: PanelEvent = { type: 'serverStarting' };
const cut: PanelEvent = { type: 'checkCut' };

describe('the assistant panel’s state', () => {
  it.each<[string, PanelEvent[], Partial<PanelState>]>([
    // Whether the model can answer
    ['a cloud provider with its key is ready', [{ type: 'keyRead', hasKey: true }], { readiness: 'ready' }],
    ['one without its key says so', [{ type: 'keyRead', hasKey: false }], { readiness: 'no-key' }],
    ['a running local server is ready', [checking, { type: 'localChecked', outcome: { kind: 'ready' } }], { readiness: 'ready' }],
    ['a stopped one is started, then ready', [checking, starting, { type: 'localChecked', outcome: { kind: 'ready' } }], { readiness: 'ready' }],
    ['a missing model file says so', [checking, { type: 'localChecked', outcome: { kind: 'no-model' } }], { readiness: 'no-model' }],
    ['a server that would not start is an error', [checking, starting, { type: 'localChecked', outcome: { kind: 'failed', error: 'port busy' } }], { readiness: 'error' }],
    ['a server left stopped keeps the check showing', [checking, { type: 'localChecked', outcome: { kind: 'not-started' } }], { readiness: 'checking' }],
    ['closed during the check, the next opening checks again', [checking, cut], { readiness: 'idle' }],
    ['closed during the start, likewise', [checking, starting, cut], { readiness: 'idle' }],
    ['closed once the check failed, the failure stays', [checking, { type: 'localChecked', outcome: { kind: 'no-model' } }, cut], { readiness: 'no-model' }],
    // The composer
    ['typing fills the composer', [{ type: 'type', text: 'Hi' }], { input: 'Hi' }],
    ['a sent question empties it', [{ type: 'type', text: 'Hi' }, { type: 'sent' }], { input: '' }],
    ['a suggestion replaces what was typed', [{ type: 'type', text: 'Hi' }, { type: 'chooseSuggestion', text: 'Explain this line' }], { input: 'Explain this line' }],
    ['a question handed over does too', [{ type: 'type', text: 'Hi' }, { type: 'takeDraft', text: 'What does “猫” mean here?' }], { input: 'What does “猫” mean here?' }],
    // The item's memory
    ['the line shows while the item is remembered', [{ type: 'indexStarted' }], { memoryLine: 'indexing' }],
    ['and says so once it is', [{ type: 'indexStarted' }, { type: 'indexEnded', ok: true }], { memoryLine: 'indexed' }],
    ['and goes after a while', [{ type: 'indexStarted' }, { type: 'indexEnded', ok: true }, { type: 'memoryLineDone' }], { memoryLine: null }],
    ['an index that wrote nothing says nothing', [{ type: 'indexStarted' }, { type: 'indexEnded', ok: false }], { memoryLine: null }],
    // The settings page
    ['the gear opens the settings', [{ type: 'openSettings' }], { page: 'settings' }],
    ['back leaves them unsaved', [{ type: 'openSettings' }, { type: 'back' }], { page: 'chat', settings: DEFAULT_PANEL_SETTINGS }],
    ['saving replaces the settings and goes back', [{ type: 'openSettings' }, { type: 'saveSettings', settings: saved }], { page: 'chat', settings: saved }],
    ['closing the panel leaves them', [{ type: 'openSettings' }, { type: 'panelClosed' }], { page: 'chat' }],
    // The face
    ['a reaction shows', [{ type: 'react', reaction: 'hop' }], { reaction: 'hop' }],
    ['another replaces it', [{ type: 'react', reaction: 'hop' }, { type: 'react', reaction: 'oops' }], { reaction: 'oops' }],
    ['its time up, it goes', [{ type: 'react', reaction: 'hop' }, { type: 'reactionDone' }], { reaction: null }],
    ['left alone, the learner dozes', [{ type: 'doze' }], { idle: true }],
    ['a pointer or key wakes', [{ type: 'doze' }, { type: 'wake' }], { idle: false }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it.each<[string, PanelEvent[], PanelEvent]>([
    ['a key read again', [{ type: 'keyRead', hasKey: true }], { type: 'keyRead', hasKey: true }],
    ['a close once ready', [{ type: 'keyRead', hasKey: true }], cut],
    ['the same text typed', [{ type: 'type', text: 'a' }], { type: 'type', text: 'a' }],
    ['a send with the composer empty', [], { type: 'sent' }],
    ['the line done with none shown', [], { type: 'memoryLineDone' }],
    ['back on the chat', [], { type: 'back' }],
    ['the same reaction again', [{ type: 'react', reaction: 'happy' }], { type: 'react', reaction: 'happy' }],
    ['a wake while awake', [], { type: 'wake' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(panelReducer(s, event)).toBe(s);
  });

  it.each<[Readiness, boolean]>([
    ['idle', true],
    ['no-model', true],
    ['error', true],
    ['no-key', true],
    ['ready', false],
    ['checking', false],
    ['starting', false],
  ])('an opening with the local model %s checks it: %s', (readiness, want) => expect(needsLocalCheck(readiness)).toBe(want));
});

describe('what the panel asks', () => {
  const ready = { readiness: 'ready' as const };
  it.each<[string, Pick<PanelState, 'readiness'>, string, boolean, string | null]>([
    ['the text trimmed', ready, '  Hi there \n', false, 'Hi there'],
    ['nothing for blanks', ready, ' \n ', false, null],
    ['nothing while an answer comes', ready, 'Hi', true, null],
    ['nothing while the server starts', { readiness: 'starting' }, 'Hi', false, null],
    ['nothing without a key', { readiness: 'no-key' }, 'Hi', false, null],
  ])('Send asks %s', (_what, s, raw, answering, want) => expect(question(s, raw, answering)).toBe(want));

  const msg = (id: number, role: PanelMessage['role'], content: string): PanelMessage => ({ id, role, content });
  const chat = [msg(1, 'user', 'First?'), msg(2, 'assistant', 'One.'), msg(3, 'user', 'Second?'), msg(4, 'assistant', 'Two.')];
  it.each<[string, Pick<PanelState, 'readiness'>, PanelMessage[], boolean, ReturnType<typeof regenerationOf>]>([
    ['the last question again', ready, chat, false, { keep: 3, question: 'Second?' }],
    ['nothing while an answer comes', ready, chat, true, null],
    ['nothing while the model cannot answer', { readiness: 'error' }, chat, false, null],
    ['nothing after a question', ready, chat.slice(0, 3), false, null],
  ])('Regenerate asks %s', (_what, s, messages, answering, want) => expect(regenerationOf(s, { messages, answering })).toEqual(want));
});

describe('what the panel shows', () => {
  it.each<[Readiness, string, string]>([
    ['ready', 'Local LLM · as_ready', 'as_placeholder(Viva)'],
    ['checking', 'as_starting', 'as_placeholder_starting'],
    ['starting', 'as_starting', 'as_placeholder_starting'],
    ['no-model', 'as_model_not_found', 'as_placeholder_unavailable'],
    ['no-key', 'as_no_api_key', 'as_placeholder_unavailable'],
    ['error', 'as_error', 'as_placeholder_unavailable'],
    ['idle', 'Local LLM', 'as_placeholder_unavailable'],
  ])('%s: the status reads %s, the composer %s', (readiness, status, placeholder) => {
    expect(statusText(readiness, 'Local LLM', tr)).toBe(status);
    expect(placeholderText(readiness, false, tr)).toBe(placeholder);
    expect(placeholderText(readiness, true, tr)).toBe('as_placeholder_card');
  });

  it.each([
    ['local', 'm.gguf', 'as_local_llm'],
    ['openai', 'gpt-x', 'OpenAI · gpt-x'],
    ['gemini', null, 'Gemini'],
  ] as const)('names the %s model %s as %s', (provider, model, want) => expect(modelLabel(provider, model, tr)).toBe(want));

  it.each<[string, Parameters<typeof localNotice>[0], string | null]>([
    ['nothing for a ready model', { kind: 'ready' }, null],
    ['the missing model file', { kind: 'no-model' }, 'model_missing_msg'],
    ['a start that found no model as the missing file', { kind: 'failed', error: new Error('Model not found: /m.gguf') }, 'model_missing_msg'],
    ['any other failed start with its cause', { kind: 'failed', error: 'port busy' }, 'as_start_failed: port busy'],
  ])('the chat tells %s', (_what, outcome, want) => expect(localNotice(outcome, tr)).toBe(want));

  const f = (o: Partial<FaceOf>): FaceOf => ({ listening: false, answering: false, streaming: false, open: true, ...o });
  const mood = (o: Partial<PanelState>) => ({ ...start, ...o });
  it.each<[string, Partial<PanelState>, FaceOf, string]>([
    ['a reaction over a capture', { reaction: 'happy' }, f({ listening: true }), 'happy'],
    ['a capture over an answer', {}, f({ listening: true, answering: true }), 'listening'],
    ['thinking before the answer’s text', {}, f({ answering: true }), 'thinking'],
    ['talking once it comes', {}, f({ answering: true, streaming: true }), 'talking'],
    ['sleepy when closed and left alone', { idle: true }, f({ open: false }), 'sleepy'],
    ['awake while open', { idle: true }, f({}), 'idle'],
    ['troubled by a model that cannot answer', { readiness: 'no-model' }, f({}), 'error'],
    ['troubled by a failed start', { readiness: 'error' }, f({}), 'error'],
    ['but sleepy rather than troubled', { readiness: 'error', idle: true }, f({ open: false }), 'sleepy'],
    ['and without a key, only idle', { readiness: 'no-key' }, f({}), 'idle'],
  ])('the face: %s', (_what, s, inputs, want) => expect(panelFace(mood(s), inputs)).toBe(want));
});
