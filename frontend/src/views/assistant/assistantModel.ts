// The panel's state as one record, and what the learner's doings and the answers of the model's
// server make of it: whether the active model can answer, the composer's text, the line about the
// open item's memory, the settings and the page shown, and the face's mood. The conversation
// itself lives in `conversation.ts`, which outlives the panel's view.
import type { Translate } from '../../i18n/useT';
import type { LocalModelOutcome } from '../../shared/assistant/modelReadiness';
import type { PanelSettings } from '../../shared/assistant/prompts';
import { unless } from '../../shared/reducer';
import type { ModelHandle } from '../../shared/useModel';
import { PROVIDER_LABELS, providerModelLabel, type ProviderName } from '../../store/providers';
import type { ConversationState } from './conversation';
import { baseFace, regeneration, SLEEPY_AFTER_MS, type FaceState, type Reaction } from './rules';

export type Readiness = 'idle' | 'checking' | 'starting' | 'ready' | 'no-model' | 'error' | 'no-key';
export type Page = 'chat' | 'settings';
export type MemoryLine = 'indexing' | 'indexed' | null;
type LocalOutcome = Exclude<LocalModelOutcome, { kind: 'gone' }>;

export interface PanelState {
  readiness: Readiness;
  // The composer's text.
  input: string;
  memoryLine: MemoryLine;
  settings: PanelSettings;
  page: Page;
  // A reaction of the face, shown for its time.
  reaction: Reaction | null;
  // No pointer or key for a while.
  idle: boolean;
}

export type PanelEvent =
  // A cloud provider is ready with its key.
  | { type: 'keyRead'; hasKey: boolean }
  | { type: 'checkLocal' }
  | { type: 'serverStarting' }
  | { type: 'localChecked'; outcome: LocalOutcome }
  // The panel closed while the local model was being made ready.
  | { type: 'checkCut' }
  | { type: 'type'; text: string }
  | { type: 'chooseSuggestion'; text: string }
  // A question handed over by an entry point.
  | { type: 'takeDraft'; text: string }
  | { type: 'sent' }
  | { type: 'indexStarted' }
  | { type: 'indexEnded'; ok: boolean }
  | { type: 'memoryLineDone' }
  | { type: 'openSettings' }
  | { type: 'back' }
  | { type: 'saveSettings'; settings: PanelSettings }
  | { type: 'panelClosed' }
  | { type: 'react'; reaction: Reaction }
  | { type: 'reactionDone' }
  | { type: 'wake' }
  | { type: 'doze' };

// What the panel's hooks and actions hold of the model: they read the record as it is now.
export type PanelModel = ModelHandle<PanelState, PanelEvent>;

export const initialPanel = (settings: PanelSettings): PanelState => ({
  readiness: 'idle',
  input: '',
  memoryLine: null,
  settings,
  page: 'chat',
  reaction: null,
  idle: false,
});

const BUSY: readonly Readiness[] = ['checking', 'starting'];

// The local model is checked again at each opening unless it is ready or on its way.
export const needsLocalCheck = (r: Readiness): boolean => r !== 'ready' && !BUSY.includes(r);

const withReadiness = (s: PanelState, readiness: Readiness) => unless(s.readiness === readiness, s, () => ({ ...s, readiness }));
const withPage = (s: PanelState, page: Page) => unless(s.page === page, s, () => ({ ...s, page }));
const withInput = (s: PanelState, input: string) => unless(s.input === input, s, () => ({ ...s, input }));

function readinessOf(outcome: LocalOutcome): Readiness | null {
  if (outcome.kind === 'ready') return 'ready';
  if (outcome.kind === 'no-model') return 'no-model';
  if (outcome.kind === 'failed') return 'error';
  return null;
}

export function panelReducer(s: PanelState, e: PanelEvent): PanelState {
  switch (e.type) {
    case 'keyRead':
      return withReadiness(s, e.hasKey ? 'ready' : 'no-key');
    case 'checkLocal':
      return withReadiness(s, 'checking');
    case 'serverStarting':
      return withReadiness(s, 'starting');
    case 'localChecked': {
      const readiness = readinessOf(e.outcome);
      return readiness ? withReadiness(s, readiness) : s;
    }
    // Cut half-way, the next opening checks again.
    case 'checkCut':
      return BUSY.includes(s.readiness) ? withReadiness(s, 'idle') : s;
    case 'type':
    case 'chooseSuggestion':
    case 'takeDraft':
      return withInput(s, e.text);
    case 'sent':
      return withInput(s, '');
    case 'indexStarted':
      return unless(s.memoryLine === 'indexing', s, () => ({ ...s, memoryLine: 'indexing' }));
    // An index that wrote nothing says nothing.
    case 'indexEnded': {
      const memoryLine = e.ok ? 'indexed' : null;
      return unless(s.memoryLine === memoryLine, s, () => ({ ...s, memoryLine }));
    }
    case 'memoryLineDone':
      return unless(s.memoryLine == null, s, () => ({ ...s, memoryLine: null }));
    case 'openSettings':
      return withPage(s, 'settings');
    case 'back':
    case 'panelClosed':
      return withPage(s, 'chat');
    case 'saveSettings':
      return { ...s, settings: e.settings, page: 'chat' };
    case 'react':
      return unless(s.reaction === e.reaction, s, () => ({ ...s, reaction: e.reaction }));
    case 'reactionDone':
      return unless(s.reaction == null, s, () => ({ ...s, reaction: null }));
    case 'wake':
      return unless(!s.idle, s, () => ({ ...s, idle: false }));
    case 'doze':
      return unless(s.idle, s, () => ({ ...s, idle: true }));
  }
}

// What the panel says in the chat of a local model that cannot answer: its file is missing, or
// its server would not start. None when it is ready.
export function localNotice(outcome: LocalOutcome, tr: Translate): string | null {
  if (outcome.kind === 'no-model') return tr('model_missing_msg');
  if (outcome.kind !== 'failed') return null;
  const text = String(outcome.error instanceof Error ? outcome.error.message : outcome.error);
  return text.includes('Model not found') ? tr('model_missing_msg') : `${tr('as_start_failed')}: ${text}`;
}

// The question Send asks: the composer's text trimmed, once the model is ready and no answer is
// coming. None when nothing is to be asked.
export function question(s: Pick<PanelState, 'readiness'>, raw: string, answering: boolean): string | null {
  const text = raw.trim();
  return text && !answering && s.readiness === 'ready' ? text : null;
}

// What Regenerate asks again, once the model is ready and no answer is coming (see
// `regeneration`). None when the last answer may not be asked again.
export function regenerationOf(s: Pick<PanelState, 'readiness'>, c: Pick<ConversationState, 'messages' | 'answering'>) {
  return c.answering || s.readiness !== 'ready' ? null : regeneration(c.messages);
}

// The active model's name as the panel shows it.
export function modelLabel(provider: ProviderName, model: string | null, tr: Translate): string {
  return provider === 'local' ? tr('as_local_llm') : providerModelLabel(provider, model) || PROVIDER_LABELS[provider];
}

export function statusText(readiness: Readiness, label: string, tr: Translate): string {
  if (readiness === 'ready') return `${label} · ${tr('as_ready')}`;
  if (BUSY.includes(readiness)) return tr('as_starting');
  if (readiness === 'no-model') return tr('as_model_not_found');
  if (readiness === 'no-key') return tr('as_no_api_key');
  if (readiness === 'error') return tr('as_error');
  return label;
}

export function placeholderText(readiness: Readiness, card: boolean, tr: Translate): string {
  if (card) return tr('as_placeholder_card');
  if (BUSY.includes(readiness)) return tr('as_placeholder_starting');
  if (readiness !== 'ready') return tr('as_placeholder_unavailable');
  return tr('as_placeholder', { name: 'Viva' });
}

export interface FaceOf {
  listening: boolean;
  answering: boolean;
  streaming: boolean;
  open: boolean;
}

// A reaction shows over everything; a model that cannot answer looks troubled while nothing
// else shows.
export function panelFace(s: Pick<PanelState, 'reaction' | 'idle' | 'readiness'>, f: FaceOf): FaceState {
  if (s.reaction) return s.reaction;
  const base = baseFace({ ...f, idleMs: s.idle ? SLEEPY_AFTER_MS : 0 });
  return base === 'idle' && (s.readiness === 'error' || s.readiness === 'no-model') ? 'error' : base;
}
