// The panel's conversation, kept while the page lives. The player layout drops the panel's view
// whenever the learner goes to the library, so the conversation (and an answer still streaming)
// is held here, one per mode; card mode starts over when another card is shown.
import { listen } from '../../bridge/event';
import { invoke } from '../../bridge/invoke';
import type { MemoryHit } from '../../api/memory';
import type { MemoryStatus } from '../../shared/assistant/chatText';
import { StreamingChat } from '../../shared/assistant/stream';
import type { AssistantMode } from '../../store/slices/assistant';

export interface PanelMessage {
  id: number;
  role: 'user' | 'assistant';
  content: string;
  thinking?: string | null;
  memory?: MemoryStatus;
  // What the memory search found, shown from the memory chip.
  references?: MemoryHit[];
  // Stopped by the learner before the model finished.
  stopped?: boolean;
  // The panel's own texts (command answers, server problems) keep their lines as written.
  plain?: boolean;
}

export interface ConversationState {
  messages: PanelMessage[];
  answering: boolean;
  // The answer so far, and whether the model writes a thinking part first.
  streamText: string;
  thinkingEmitted: boolean;
}

const EMPTY: ConversationState = { messages: [], answering: false, streamText: '', thinkingEmitted: false };

const streamListen = (event: string, h: (e: { payload: unknown }) => void) => listen(event, h);

export class PanelConversation {
  private state: ConversationState = EMPTY;
  private readonly listeners = new Set<() => void>();
  private nextId = 1;
  // Whose conversation this is: the card's key in card mode, else null.
  private owner: string | null = null;
  // Counts the resets: an answer asked before the last one is dropped when it arrives.
  epoch = 0;
  // The learner block of the prompts.
  learner: Promise<string> | null = null;
  readonly chat = new StreamingChat(invoke, streamListen);

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  readonly get = () => this.state;

  set(change: Partial<ConversationState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((l) => l());
  }

  add(m: Omit<PanelMessage, 'id'>): void {
    this.set({ messages: [...this.state.messages, { ...m, id: this.nextId++ }] });
  }

  // Empties the chat; an answer still coming is dropped.
  clear(): void {
    this.epoch++;
    this.set({ messages: [] });
  }

  // The conversation of `owner`: another owner than the last one starts it over.
  own(owner: string | null): void {
    if (owner === this.owner) return;
    this.owner = owner;
    // The last card's answer would be dropped anyway.
    if (this.state.answering) this.chat.stop();
    this.clear();
  }
}

const conversations = new Map<AssistantMode, PanelConversation>();

export function panelConversation(mode: AssistantMode): PanelConversation {
  let c = conversations.get(mode);
  if (!c) conversations.set(mode, (c = new PanelConversation()));
  return c;
}

// A fresh page, for the tests.
export function forgetPanelConversations(): void {
  conversations.clear();
}
