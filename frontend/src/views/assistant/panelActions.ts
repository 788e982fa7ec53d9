// What the panel's controls do: Send asks the question in the composer, Regenerate asks the last
// question again, Stop ends the answer streaming; a suggestion goes into the composer, and saved
// settings replace the stored ones. Each reads the panel and its conversation as they are when the
// learner acts, so two quick presses never ask twice. A question is a command answered at once,
// or goes to the model with the item's cues (or the card) and what the item's memory holds.
import { api } from '../../api';
import type { MemoryHit } from '../../api/memory';
import type { MemoryStatus } from '../../shared/assistant/chatText';
import { panelCommand } from '../../shared/assistant/commands';
import { memoryFailure } from '../../shared/assistant/memoryModel';
import { cardSystemText, mediaSystemText, panelMemoryBlock, savePanelSettings, type CardContext, type PanelSettings } from '../../shared/assistant/prompts';
import { splitThinking } from '../../shared/assistant/thinking';
import { appStore } from '../../store';
import { browserStorage } from '../../store/storage';
import type { PanelConversation, PanelMessage } from './conversation';
import { question, regenerationOf, type PanelModel } from './assistantModel';

export type PanelActions = ReturnType<typeof createPanelActions>;

interface Prompt {
  system: string;
  memory?: MemoryStatus;
  references?: MemoryHit[];
}

// The system text of a question: the card's, or the item's with what its memory (or the whole
// library's) holds about the question when memory is on. A failed search is told under the answer.
async function promptFor(text: string, settings: PanelSettings, learnerBlock: string, card: CardContext | null): Promise<Prompt> {
  if (card) return { system: cardSystemText(settings, learnerBlock, card) };
  const s = appStore.getState();
  const system = mediaSystemText(settings, learnerBlock, { title: s.selectedMedia?.title ?? null, cues: s.subtitles, activeCueId: s.activeSubtitleId });
  const library = settings.memoryScope === 'library';
  if (!settings.useVideoMemory || (s.videoId == null && !library)) return { system };
  try {
    const hits = await api.memory.memorySearch({
      query: text,
      topK: 5,
      sourceTypes: ['subtitle_memory'],
      ...(library || s.videoId == null ? {} : { videoId: s.videoId }),
    });
    const list = Array.isArray(hits) ? hits : [];
    return {
      system: system + panelMemoryBlock(list, library ? 'library' : 'video'),
      memory: list.length ? { kind: 'used', count: list.length } : { kind: 'empty' },
      references: list.length ? list : undefined,
    };
  } catch (e) {
    return { system, memory: memoryFailure(e) };
  }
}

export function createPanelActions(conv: PanelConversation, { dispatch, latest }: PanelModel, card: CardContext | null, focusInput: () => void) {
  // Answers a question of the learner's after `history`. An answer asked before the chat was
  // cleared or started over is dropped when it arrives.
  const respond = async (text: string, history: PanelMessage[]) => {
    const command = panelCommand(text, appStore.getState().uiLang);
    if (command) {
      if (command.kind === 'clear') conv.clear();
      else conv.add({ role: 'assistant', content: command.text, plain: true });
      focusInput();
      return;
    }
    const mine = conv.epoch;
    const { settings } = latest();
    conv.set({ answering: true, streamText: '', thinkingEmitted: false });
    try {
      const { system, memory, references } = await promptFor(text, settings, (await conv.learner) ?? '', card);
      const turns = [{ role: 'system', content: system }, ...history.map((m) => ({ role: m.role, content: m.content })), { role: 'user', content: text }];
      const chat = conv.chat;
      const result = await chat.run(turns, settings.maxTokens, {
        onEvent: () => conv.set({ streamText: chat.text, thinkingEmitted: chat.thinkingEmitted }),
      });
      if (mine !== conv.epoch) return;
      const split = splitThinking(result.answer, result.thinking);
      conv.add({ role: 'assistant', content: split.answer, thinking: split.thinking, memory, references, stopped: !!result.cancelled });
    } catch (e) {
      if (mine === conv.epoch) conv.add({ role: 'assistant', content: `⚠️ ${e instanceof Error ? e.message : String(e)}`, plain: true });
    } finally {
      conv.set({ answering: false, streamText: '' });
      setTimeout(focusInput, 0);
    }
  };

  return {
    send() {
      const text = question(latest(), latest().input, conv.get().answering);
      if (!text) return;
      const history = conv.get().messages;
      conv.add({ role: 'user', content: text });
      dispatch({ type: 'sent' });
      void respond(text, history);
    },

    // The chat is cut back to the last question, which is asked again.
    regenerate() {
      const list = conv.get().messages;
      const again = regenerationOf(latest(), conv.get());
      if (!again) return;
      conv.set({ messages: list.slice(0, again.keep) });
      void respond(again.question, list.slice(0, again.keep - 1));
    },

    stop: () => conv.chat.stop(),

    chooseSuggestion(text: string) {
      dispatch({ type: 'chooseSuggestion', text });
      focusInput();
    },

    saveSettings(next: PanelSettings) {
      dispatch({ type: 'saveSettings', settings: savePanelSettings(browserStorage(), next) });
    },
  };
}
