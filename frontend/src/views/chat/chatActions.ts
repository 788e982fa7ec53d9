// What the chat view's buttons and keys do: a conversation opened or made, a document attached, a
// tool call allowed or denied, the settings changed, and a message sent, which runs a command
// typed in the box (/clear, /export, /rename) or a turn with the model or the agent. Each reads
// the view's state as it is when the learner acts, and says what failed in the view's notice.
import type { RefObject } from 'react';
import { api } from '../../api';
import { invoke } from '../../bridge/invoke';
import { reportFrontendError } from '../../errors/instance';
import { trNow as tr } from '../../i18n/useT';
import type { Approval } from '../../shared/assistant/agentSteps';
import { attachedFileOf, attachmentPrompt, DOCUMENT_EXTENSIONS, exportConversationMarkdown, fileNameOf, firstMessageTitle, newId, safeFileName, type AttachedFile } from '../../shared/assistant/chatText';
import { autoMemoryEnabled, conversationText, mineLearnerMemory, minedCount, setMinedCount } from '../../shared/assistant/learnerMemory';
import type { ModelHandle } from '../../shared/useModel';
import { appStore, conversations } from '../../store';
import type { ChatMessage, Conversation } from '../../store/conversations';
import type { KeyValueStorage } from '../../store/storage';
import type { PromptRequest } from '../library';
import { isNewTitle, type ChatEvent, type ChatState } from './chatModel';
import { writeChatSettings, type ChatSettings } from './chatSettings';
import { readSummary, sendTurn, writeSummary, type TurnAnswer } from './sendTurn';

export type ChatModel = ModelHandle<ChatState, ChatEvent>;
export type ChatActions = ReturnType<typeof createChatActions>;

export interface ChatDeps {
  storage: KeyValueStorage;
  prompt: (request: PromptRequest) => Promise<string | null>;
  // The learner's context, read once for the view.
  learner: () => Promise<string> | null;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  live: RefObject<boolean>;
}

const modelName = (provider: string) => (provider === 'local' ? 'Local LLM' : provider);
const find = (id: string) => conversations.store.getState().conversations.find((c) => c.id === id);

// A document goes to the agent as its path: the back end reads it, the page never does.
function userMessage(text: string, file: AttachedFile | null, at: number): ChatMessage {
  return { id: newId(), role: 'user', content: text, timestamp: at, ...(file ? { attachedFile: file, llmContent: attachmentPrompt(file.path, text) } : {}) };
}

function answerMessage(answer: TurnAnswer, provider: string): ChatMessage {
  return {
    id: newId(),
    role: 'assistant',
    content: answer.content,
    timestamp: Date.now(),
    ...(answer.thinking ? { thinking: answer.thinking } : {}),
    ...(answer.toolLog ? { toolLog: answer.toolLog } : {}),
    ...(answer.memoryStatus ? { memoryStatus: answer.memoryStatus } : {}),
    modelLabel: modelName(provider),
  };
}

const failureMessage = (e: unknown): ChatMessage => ({ id: newId(), role: 'assistant', content: `⚠️ ${e instanceof Error ? e.message : String(e)}`, timestamp: Date.now() });

// A conversation still under its first name is named after its opening message once first
// answered.
function firstAnswerTitle(current: Conversation, base: ChatMessage[], withUser: ChatMessage[]): { title?: string } {
  if (base.some((m) => m.role === 'assistant') || !isNewTitle(current.title)) return {};
  const opening = withUser.find((m) => m.role === 'user')!;
  return { title: firstMessageTitle(opening.content || attachedFileOf(opening)?.name || '') };
}

export function createChatActions({ dispatch, latest }: ChatModel, deps: ChatDeps) {
  const fail = (e: unknown) => dispatch({ type: 'failed', notice: String(e) });
  const save = (id: string, change: Partial<Conversation>) => conversations.updateConversation(id, change).catch(fail);
  const provider = () => appStore.getState().activeProvider;

  const open = async (id: string) => {
    conversations.setActiveConvoId(id);
    const c = find(id);
    if (c && !c.loaded) await conversations.loadMessages(id).catch(fail);
  };

  async function exportMarkdown(c: Conversation) {
    const title = c.title === 'New chat' ? tr('ch_new_chat') : c.title;
    const content = exportConversationMarkdown(c, { title, modelName: modelName(provider()) });
    try {
      const path = await api.media.saveTextDialog({ defaultName: `${safeFileName(title)}.md`, content, filters: [{ name: tr('ch_markdown'), extensions: ['md'] }] });
      if (path) appStore.getState().notify(tr('ch_exported', { path }), 'success');
    } catch (e) {
      fail(e);
    }
  }

  // The commands typed in the message box; false for a message to send.
  async function runCommand(text: string, current: Conversation): Promise<boolean> {
    const id = current.id;
    if (text === '/clear') {
      dispatch({ type: 'commandRun' });
      await save(id, { messages: [], summary: null, messageCount: 0, lastRole: null, lastContent: null, updatedAt: Date.now() });
    } else if (text === '/export') {
      dispatch({ type: 'commandRun' });
      await exportMarkdown(current);
    } else if (text === '/rename') {
      dispatch({ type: 'commandRun' });
      const name = await deps.prompt({ title: tr('ch_rename'), label: tr('ch_rename_prompt'), value: current.title, confirmLabel: tr('ch_rename') });
      if (name && name.trim()) await save(id, { title: name.trim() });
    } else return false;
    return true;
  }

  // What has been said lately goes into the learner's memory, unless the turn failed.
  function mineMemory(id: string, messages: ChatMessage[], reply: ChatMessage) {
    if (!autoMemoryEnabled(deps.storage) || reply.content.startsWith('⚠️')) return;
    const from = minedCount(deps.storage, id);
    const fresh = messages.slice(from).filter((m) => !m.marker);
    setMinedCount(deps.storage, id, messages.length);
    void mineLearnerMemory(invoke, conversationText(fresh));
  }

  async function runTurn(text: string, file: AttachedFile | null, current: Conversation) {
    const id = current.id;
    const model = provider();
    const at = Date.now();
    const withUser = [...current.messages, userMessage(text, file, at)];
    const { settings } = dispatch({ type: 'turnStarted' });
    await save(id, { messages: withUser, messageCount: withUser.length, lastRole: 'user', lastContent: text || file!.name, updatedAt: at });
    let reply: ChatMessage;
    let summary = current.summary;
    try {
      const s = appStore.getState();
      const answer = await sendTurn(invoke, {
        messages: withUser,
        summary: readSummary(current.summary),
        settings,
        media: { title: s.selectedMedia?.title ?? null, cues: s.subtitles, activeCueId: s.activeSubtitleId },
        learner: (await deps.learner()) ?? '',
      });
      summary = writeSummary(answer.summary);
      reply = answerMessage(answer, model);
    } catch (e) {
      reply = failureMessage(e);
    }
    // The answer goes after what the conversation holds now.
    const base = find(id)?.messages ?? withUser;
    const messages = [...base, reply];
    await save(id, { ...firstAnswerTitle(current, base, withUser), messages, summary, messageCount: messages.length, lastRole: 'assistant', lastContent: reply.content, updatedAt: Date.now() });
    if (deps.live.current) {
      dispatch({ type: 'turnEnded' });
      setTimeout(() => deps.inputRef.current?.focus(), 0);
    }
    mineMemory(id, messages, reply);
  }

  async function sendNow(text: string, file: AttachedFile | null) {
    const id = conversations.store.getState().activeConvoId ?? (await conversations.createConversation());
    const current = find(id)!;
    if (!file && (await runCommand(text, current))) return;
    await runTurn(text, file, current);
  }

  // After New chat or a match chosen the learner goes on by typing: the focus goes to the message
  // field (left on the button, each Space would make another chat; on a match, which goes with
  // the search, it would fall to the page).
  const toMessage = () => deps.inputRef.current?.focus();

  return {
    open,

    newChat: () => {
      toMessage();
      void conversations.createConversation().catch(fail);
    },

    // A match of the search opens with the search cleared.
    openFound: (c: Conversation) => {
      toMessage();
      conversations.adoptConversation(c);
      dispatch({ type: 'clearSearch' });
      void open(c.id);
    },

    changeSettings: (change: Partial<ChatSettings>) => writeChatSettings(deps.storage, dispatch({ type: 'changeSettings', change }).settings),

    attach: async () => {
      try {
        const path = await api.media.pickTextFile({ filters: [{ name: tr('ch_documents'), extensions: [...DOCUMENT_EXTENSIONS] }], title: tr('ch_attach_title') });
        if (path) dispatch({ type: 'attachFile', file: { name: fileNameOf(path), path } });
      } catch (e) {
        fail(e);
      }
    },

    decide: async (a: Approval, approved: boolean, remember: boolean) => {
      dispatch({ type: 'decide', callId: a.callId });
      await api.agent.clawToolDecision({ callId: a.callId, approved, remember: approved && remember }).catch((e) => reportFrontendError(`tool decision not sent: ${String(e)}`));
    },

    send: async () => {
      const before = latest();
      if (dispatch({ type: 'send' }) === before) return;
      try {
        await sendNow(before.input.trim(), before.attached);
      } finally {
        dispatch({ type: 'sendEnded' });
      }
    },
  };
}
