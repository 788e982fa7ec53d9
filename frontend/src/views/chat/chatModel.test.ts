import { describe, expect, it } from 'vitest';
import type { ChatMessage, Conversation } from '../../store/conversations';
import { chatReducer, composerView, initialChat, isNewTitle, memoryUsed, searchView, type ChatEvent, type ChatState } from './chatModel';
import { DEFAULT_CHAT_SETTINGS } from './chatSettings';

const start = initialChat(DEFAULT_CHAT_SETTINGS);
const after = (events: ChatEvent[], from: ChatState = start) => events.reduce(chatReducer, from);
const ready: ChatEvent[] = [{ type: 'serverReady' }];
const typed = (text: string): ChatEvent[] => [...ready, { type: 'typeMessage', text }];
const doc = { name: 'notes.txt', path: '/docs/notes.txt' };
const sent: ChatEvent[] = [...typed('Hello'), { type: 'send' }, { type: 'turnStarted' }];
const card = (id: string) => ({ call_id: id, tool: 'bash', input: 'ls' });
const convo = (id: string) => ({ id, title: id }) as Conversation;

describe('the chat view’s state', () => {
  it.each<[string, ChatEvent[], Partial<ChatState>]>([
    // The model
    ['the model is checked at first', [], { readiness: 'checking', notice: null }],
    ['a cloud provider with its key is ready', [{ type: 'keyChecked', present: true }], { readiness: 'ready' }],
    ['one without asks for a key', [{ type: 'keyChecked', present: false }], { readiness: 'no-key' }],
    ['the local server starts, then is ready', [{ type: 'serverStarting' }, { type: 'serverReady' }], { readiness: 'ready' }],
    ['a missing model says so', [{ type: 'modelMissing', notice: 'No model found.' }], { readiness: 'no-model', notice: 'No model found.' }],
    ['a failed start says why', [{ type: 'serverStarting' }, { type: 'startFailed', notice: 'Server start failed: busy' }], { readiness: 'failed', notice: 'Server start failed: busy' }],
    // Writing
    ['dictated words go after the typed ones', [...typed('I said'), { type: 'dictated', heard: ' hello ' }], { input: 'I said hello' }],
    ['a document attached, then removed', [{ type: 'attachFile', file: doc }, { type: 'removeFile' }], { attached: null }],
    ['the settings change field by field', [{ type: 'changeSettings', change: { useWeb: false } }], { settings: { ...DEFAULT_CHAT_SETTINGS, useWeb: false } }],
    ['a tab chosen', [{ type: 'chooseTab', tab: 'voice' }], { tab: 'voice' }],
    // A turn
    ['a send is held from its first moment', [...typed('Hello'), { type: 'send' }], { sending: true, busy: false, input: 'Hello' }],
    ['a document alone can be sent', [...ready, { type: 'attachFile', file: doc }, { type: 'send' }], { sending: true }],
    ['a command empties the box and starts no turn', [...typed('/clear'), { type: 'send' }, { type: 'commandRun' }], { input: '', busy: false }],
    [
      'the turn takes the message, its document, the last steps and the notice',
      [...ready, { type: 'failed', notice: 'x' }, { type: 'typeMessage', text: 'Hi' }, { type: 'attachFile', file: doc }, { type: 'send' }, { type: 'turnStarted' }],
      { input: '', attached: null, busy: true, steps: [], approvals: [], notice: null },
    ],
    ['a step shows as it starts', [...sent, { type: 'stepReported', payload: { tool: 'bash', input: 'ls' }, at: 5 }], { steps: [{ tool: 'bash', input: 'ls', done: false, startedAt: 5 }] }],
    [
      'one card per call, whatever the repeats',
      [...sent, { type: 'approvalAsked', payload: card('c1') }, { type: 'approvalAsked', payload: card('c1') }, { type: 'approvalAsked', payload: card('c2') }],
      { approvals: [expect.objectContaining({ callId: 'c1' }), expect.objectContaining({ callId: 'c2' })] },
    ],
    ['a decision takes its card away', [...sent, { type: 'approvalAsked', payload: card('c1') }, { type: 'decide', callId: 'c1' }], { approvals: [] }],
    [
      'the end of the turn clears its steps and cards',
      [...sent, { type: 'stepReported', payload: { tool: 'bash' }, at: 1 }, { type: 'approvalAsked', payload: card('c1') }, { type: 'turnEnded' }, { type: 'sendEnded' }],
      { busy: false, sending: false, steps: [], approvals: [] },
    ],
    ['a failure is said in the notice', [{ type: 'failed', notice: 'database is locked' }], { notice: 'database is locked' }],
    // The search
    ['typing a search keeps what was found for the query before', [{ type: 'typeSearch', query: 'tra' }, { type: 'searchAnswered', query: 'tra', list: [], snippets: {} }, { type: 'typeSearch', query: 'trav' }], { search: { query: 'trav', found: { query: 'tra', list: [], snippets: {} } } }],
    ['a search emptied forgets what it found', [{ type: 'typeSearch', query: 'tra' }, { type: 'searchAnswered', query: 'tra', list: [], snippets: {} }, { type: 'typeSearch', query: '  ' }], { search: { query: '  ', found: null } }],
    ['Escape or an opened match clears it', [{ type: 'typeSearch', query: 'tra' }, { type: 'searchFailed', query: 'tra', error: 'locked' }, { type: 'clearSearch' }], { search: { query: '', found: null } }],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  it.each<[string, ChatEvent[], ChatEvent]>([
    ['a send with nothing written', ready, { type: 'send' }],
    ['a send of blanks', typed('   '), { type: 'send' }],
    ['a second Enter before the first send got going', [...typed('Hi'), { type: 'send' }], { type: 'send' }],
    ['a send while a turn runs', [...sent, { type: 'typeMessage', text: 'more' }], { type: 'send' }],
    ['a send before the model is ready', [{ type: 'typeMessage', text: 'Hi' }], { type: 'send' }],
    ['a send without a key', [{ type: 'keyChecked', present: false }, { type: 'typeMessage', text: 'Hi' }], { type: 'send' }],
    ['dictation that heard nothing', typed('Hi'), { type: 'dictated', heard: '  ' }],
    ['a repeated approval request', [...sent, { type: 'approvalAsked', payload: card('c1') }], { type: 'approvalAsked', payload: card('c1') }],
    ['a request without a call id', sent, { type: 'approvalAsked', payload: { tool: 'bash' } }],
    ['a decision for a card already gone', sent, { type: 'decide', callId: 'c1' }],
    ['an answer for an older query', [{ type: 'typeSearch', query: 'travel' }], { type: 'searchAnswered', query: 'tra', list: [], snippets: {} }],
    ['a refusal for an older query', [{ type: 'typeSearch', query: 'travel' }], { type: 'searchFailed', query: 'tra', error: 'x' }],
    ['an answer once the search was cleared', [{ type: 'typeSearch', query: 'tra' }, { type: 'clearSearch' }], { type: 'searchAnswered', query: 'tra', list: [], snippets: {} }],
    ['the tab already shown', [], { type: 'chooseTab', tab: 'chat' }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(chatReducer(s, event)).toBe(s);
  });

  it('answers a search with the words typed, trimmed', () => {
    const s = after([{ type: 'typeSearch', query: ' travel ' }, { type: 'searchAnswered', query: 'travel', list: [convo('c9')], snippets: { c9: 'travel plans' } }]);
    expect(searchView(s.search)).toEqual({ kind: 'found', list: [convo('c9')], snippets: { c9: 'travel plans' } });
  });

  it.each<[string, ChatEvent[], ReturnType<typeof searchView>['kind']]>([
    ['nothing typed shows the list', [{ type: 'typeSearch', query: '  ' }], 'list'],
    ['a search under way', [{ type: 'typeSearch', query: 'tra' }], 'searching'],
    ['the answer of the query before, while the new one runs', [{ type: 'typeSearch', query: 'tra' }, { type: 'searchAnswered', query: 'tra', list: [], snippets: {} }, { type: 'typeSearch', query: 'trav' }], 'searching'],
    ['no match', [{ type: 'typeSearch', query: 'zebra' }, { type: 'searchAnswered', query: 'zebra', list: [], snippets: {} }], 'none'],
    ['a refusal', [{ type: 'typeSearch', query: 'zebra' }, { type: 'searchFailed', query: 'zebra', error: 'locked' }], 'failed'],
  ])('the search shows %s', (_what, events, kind) => expect(searchView(after(events).search).kind).toBe(kind));

  it.each<[string, ChatEvent[], ReturnType<typeof composerView>]>([
    ['while the server starts', [{ type: 'serverStarting' }], { placeholder: 'ch_server_starting', ready: false, attachable: false, sendable: false }],
    ['without a key', [{ type: 'keyChecked', present: false }], { placeholder: 'ch_add_key', ready: false, attachable: false, sendable: false }],
    ['without a model', [{ type: 'modelMissing', notice: 'x' }], { placeholder: 'ch_server_unavailable', ready: false, attachable: false, sendable: false }],
    ['ready and empty', ready, { placeholder: 'ch_placeholder', ready: true, attachable: true, sendable: false }],
    ['ready with a document', [...ready, { type: 'attachFile', file: doc }], { placeholder: 'ch_placeholder', ready: true, attachable: true, sendable: true }],
    ['while a turn runs', [...sent, { type: 'typeMessage', text: 'more' }], { placeholder: 'ch_placeholder', ready: true, attachable: false, sendable: false }],
  ])('the composer %s', (_what, events, view) => expect(composerView(after(events))).toEqual(view));

  it('introduces memory only for an answer that used it, with memory on', () => {
    const used = [{ id: 'a', role: 'assistant', content: 'x', timestamp: 1, memoryStatus: { kind: 'used', count: 2 } }] as ChatMessage[];
    const empty = [{ id: 'a', role: 'assistant', content: 'x', timestamp: 1, memoryStatus: { kind: 'empty' } }] as ChatMessage[];
    expect([memoryUsed(DEFAULT_CHAT_SETTINGS, used), memoryUsed(DEFAULT_CHAT_SETTINGS, empty), memoryUsed({ ...DEFAULT_CHAT_SETTINGS, useMemory: false }, used)]).toEqual([true, false, false]);
  });

  it.each([
    ['New chat', true],
    ['new_chat', true],
    ['New Chat', false],
    ['Travel plans', false],
  ])('%j is a conversation not yet named: %s', (title, fresh) => expect(isNewTitle(title)).toBe(fresh));
});
