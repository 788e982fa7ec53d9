// The AI chat view's state as one record, and what each thing the learner does makes of it: the
// tab shown, the settings, the model's readiness, the message being written with its document, the
// turn under way with the agent's live steps and the calls waiting for a decision, the search of
// the conversation list, and the line that says what went wrong.
import { addApproval, applyStep, type AgentStep, type Approval } from '../../shared/assistant/agentSteps';
import type { AttachedFile, MemoryStatus } from '../../shared/assistant/chatText';
import { unless } from '../../shared/reducer';
import type { ChatMessage, Conversation } from '../../store/conversations';
import type { ChatSettings } from './chatSettings';
import { withDictation } from './holdToTalk';

export type Readiness = 'checking' | 'starting' | 'ready' | 'no-model' | 'failed' | 'no-key';
export type ChatTab = 'chat' | 'voice' | 'settings';

// What the search field finds: nothing asked, the back end's matches, or its refusal.
export type Found = { query: string; list: Conversation[]; snippets: Record<string, string> } | { query: string; error: string } | null;

export interface ChatState {
  tab: ChatTab;
  settings: ChatSettings;
  readiness: Readiness;
  notice: string | null;
  input: string;
  attached: AttachedFile | null;
  // Held from the first moment of a send, before its conversation exists: a second Enter then
  // sends nothing.
  sending: boolean;
  // A turn is under way: its message is saved and the answer awaited.
  busy: boolean;
  steps: AgentStep[];
  approvals: Approval[];
  // Connector id → the name the learner gave it, for the approval cards.
  connectorNames: Record<string, string>;
  search: { query: string; found: Found };
}

export type ChatEvent =
  | { type: 'chooseTab'; tab: ChatTab }
  | { type: 'changeSettings'; change: Partial<ChatSettings> }
  // A cloud provider is ready with its key; the local server is checked and started.
  | { type: 'keyChecked'; present: boolean }
  | { type: 'serverStarting' }
  | { type: 'serverReady' }
  | { type: 'modelMissing'; notice: string }
  | { type: 'startFailed'; notice: string }
  | { type: 'typeMessage'; text: string }
  | { type: 'dictated'; heard: string }
  | { type: 'attachFile'; file: AttachedFile }
  | { type: 'removeFile' }
  | { type: 'send' }
  // A command typed in the message box (/clear, /export, /rename) runs instead of a turn.
  | { type: 'commandRun' }
  | { type: 'turnStarted' }
  | { type: 'stepReported'; payload: Record<string, unknown>; at: number }
  | { type: 'approvalAsked'; payload: unknown }
  | { type: 'decide'; callId: string }
  | { type: 'connectorsNamed'; names: Record<string, string> }
  | { type: 'turnEnded' }
  | { type: 'sendEnded' }
  | { type: 'failed'; notice: string }
  | { type: 'typeSearch'; query: string }
  | { type: 'clearSearch' }
  | { type: 'searchAnswered'; query: string; list: Conversation[]; snippets: Record<string, string> }
  | { type: 'searchFailed'; query: string; error: string };

export function initialChat(settings: ChatSettings): ChatState {
  return {
    tab: 'chat',
    settings,
    readiness: 'checking',
    notice: null,
    input: '',
    attached: null,
    sending: false,
    busy: false,
    steps: [],
    approvals: [],
    connectorNames: {},
    search: { query: '', found: null },
  };
}

const PLACEHOLDERS: Partial<Record<Readiness, string>> = {
  checking: 'ch_server_starting',
  starting: 'ch_server_starting',
  'no-key': 'ch_add_key',
  ready: 'ch_placeholder',
};

// What the composer offers: its placeholder (a catalogue key), whether it takes text, a document
// and a send.
export function composerView(s: Pick<ChatState, 'readiness' | 'busy' | 'input' | 'attached'>) {
  const ready = s.readiness === 'ready';
  return {
    placeholder: PLACEHOLDERS[s.readiness] ?? 'ch_server_unavailable',
    ready,
    attachable: ready && !s.busy,
    sendable: ready && !s.busy && (s.input.trim() !== '' || s.attached !== null),
  };
}

// What the search shows for the text typed: the list, a search under way (also while the answer
// shown is that of an older query), a refusal, no match, or the matches.
export function searchView({ query, found }: ChatState['search']) {
  const asked = query.trim();
  if (!asked) return { kind: 'list' as const };
  if (found === null || found.query !== asked) return { kind: 'searching' as const };
  if ('error' in found) return { kind: 'failed' as const, error: found.error };
  if (found.list.length === 0) return { kind: 'none' as const, asked };
  return { kind: 'found' as const, list: found.list, snippets: found.snippets };
}

// A conversation still under the name it was made with (older ones stored the key).
export const isNewTitle = (title: string) => title === 'New chat' || title === 'new_chat';

// The memory introduction shows once an answer in sight used memory, while memory is on.
export const memoryUsed = (settings: ChatSettings, messages: readonly ChatMessage[]) =>
  settings.useMemory && messages.some((m) => (m.memoryStatus as MemoryStatus | undefined)?.kind === 'used');

const startedTurn = (s: ChatState): ChatState => ({ ...s, input: '', attached: null, busy: true, steps: [], approvals: [], notice: null });

function searchChanged(s: ChatState, e: Extract<ChatEvent, { type: 'typeSearch' | 'clearSearch' | 'searchAnswered' | 'searchFailed' }>): ChatState {
  const search = s.search;
  switch (e.type) {
    // With nothing asked, nothing found is kept.
    case 'typeSearch':
      return unless(search.query === e.query, s, () => ({ ...s, search: { query: e.query, found: e.query.trim() ? search.found : null } }));
    case 'clearSearch':
      return unless(search.query === '' && search.found === null, s, () => ({ ...s, search: { query: '', found: null } }));
    // An answer for a query no longer asked is dropped.
    case 'searchAnswered':
      return unless(e.query !== search.query.trim(), s, () => ({ ...s, search: { ...search, found: { query: e.query, list: e.list, snippets: e.snippets } } }));
    case 'searchFailed':
      return unless(e.query !== search.query.trim(), s, () => ({ ...s, search: { ...search, found: { query: e.query, error: e.error } } }));
  }
}

function turnChanged(s: ChatState, e: Extract<ChatEvent, { type: 'send' | 'commandRun' | 'turnStarted' | 'stepReported' | 'approvalAsked' | 'decide' | 'turnEnded' | 'sendEnded' }>): ChatState {
  switch (e.type) {
    // Nothing to send, a turn under way or a model not ready: Enter and Send do nothing.
    case 'send':
      return unless(s.sending || !composerView(s).sendable, s, () => ({ ...s, sending: true }));
    case 'commandRun':
      return unless(s.input === '', s, () => ({ ...s, input: '' }));
    // The message leaves the box; the steps, cards and notice of the turn before go.
    case 'turnStarted':
      return startedTurn(s);
    case 'stepReported':
      return { ...s, steps: applyStep(s.steps, e.payload, e.at) };
    // One card per call: a repeated request changes nothing.
    case 'approvalAsked': {
      const approvals = addApproval(s.approvals, e.payload);
      return unless(approvals === s.approvals, s, () => ({ ...s, approvals }));
    }
    case 'decide':
      return unless(!s.approvals.some((a) => a.callId === e.callId), s, () => ({ ...s, approvals: s.approvals.filter((a) => a.callId !== e.callId) }));
    case 'turnEnded':
      return { ...s, busy: false, steps: [], approvals: [] };
    case 'sendEnded':
      return unless(!s.sending, s, () => ({ ...s, sending: false }));
  }
}

export function chatReducer(s: ChatState, e: ChatEvent): ChatState {
  switch (e.type) {
    case 'chooseTab':
      return unless(s.tab === e.tab, s, () => ({ ...s, tab: e.tab }));
    case 'changeSettings':
      return { ...s, settings: { ...s.settings, ...e.change } };
    case 'keyChecked': {
      const readiness = e.present ? 'ready' : 'no-key';
      return unless(s.readiness === readiness, s, () => ({ ...s, readiness }));
    }
    case 'serverStarting':
      return unless(s.readiness === 'starting', s, () => ({ ...s, readiness: 'starting' }));
    case 'serverReady':
      return unless(s.readiness === 'ready', s, () => ({ ...s, readiness: 'ready' }));
    case 'modelMissing':
      return { ...s, readiness: 'no-model', notice: e.notice };
    case 'startFailed':
      return { ...s, readiness: 'failed', notice: e.notice };
    case 'typeMessage':
      return unless(s.input === e.text, s, () => ({ ...s, input: e.text }));
    // Dictated words go at the end of what is typed.
    case 'dictated':
      return unless(!e.heard.trim(), s, () => ({ ...s, input: withDictation(s.input, e.heard) }));
    case 'attachFile':
      return { ...s, attached: e.file };
    case 'removeFile':
      return unless(s.attached === null, s, () => ({ ...s, attached: null }));
    case 'connectorsNamed':
      return { ...s, connectorNames: e.names };
    case 'failed':
      return { ...s, notice: e.notice };
    case 'typeSearch':
    case 'clearSearch':
    case 'searchAnswered':
    case 'searchFailed':
      return searchChanged(s, e);
    default:
      return turnChanged(s, e);
  }
}
