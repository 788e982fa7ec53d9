// One written turn of the AI chat: the system text (prompt, what the learner watches, the
// learner block, memory excerpts), the history within its budget, and the model or agent call.
import { apiOf, type Invoke } from '../../api';
import type { MemoryHit } from '../../api/memory';
import { attachedFileOf, joinHits, lastUserText, memoryContextBlock, memoryQuery, modelMessages, type MemoryStatus, type TextMessage } from '../../shared/assistant/chatText';
import { memoryFailure } from '../../shared/assistant/memoryModel';
import { mediaSystemText, type MediaContext } from '../../shared/assistant/prompts';
import { splitThinking } from '../../shared/assistant/thinking';
import { compactHistory, type RollingSummary, type Turn } from '../../shared/assistant/tokens';
import type { ChatSettings } from './chatSettings';

export interface TurnInput {
  // The conversation so far, the new user message last.
  messages: TextMessage[];
  summary: RollingSummary | null;
  settings: ChatSettings;
  media: MediaContext;
  learner: string;
}

export interface TurnAnswer {
  content: string;
  thinking: string | null;
  toolLog: unknown[] | null;
  memoryStatus: MemoryStatus | null;
  summary: RollingSummary | null;
}

// The stored summary: JSON {text, covered}; an older plain text covers nothing yet.
export function readSummary(raw: string | null | undefined): RollingSummary | null {
  if (!raw) return null;
  try {
    const v = JSON.parse(raw);
    if (v && typeof v.text === 'string' && Number.isInteger(v.covered)) return { text: v.text, covered: v.covered };
  } catch {
    /* plain text */
  }
  return { text: raw, covered: 0 };
}

export const writeSummary = (s: RollingSummary | null) => (s ? JSON.stringify(s) : null);

async function searchMemory(invoke: Invoke, query: string): Promise<MemoryHit[]> {
  const api = apiOf(invoke).memory;
  const [all, notes] = await Promise.all([
    api.memorySearch({ query, topK: 5 }),
    api.memorySearch({ query, topK: 3, sourceTypes: ['study_note', 'subtitle_note'] }),
  ]);
  return joinHits(Array.isArray(all) ? all : [], Array.isArray(notes) ? notes : []);
}

export async function sendTurn(invoke: Invoke, input: TurnInput): Promise<TurnAnswer> {
  const api = apiOf(invoke);
  const { settings } = input;
  const history = modelMessages(input.messages);
  const text = lastUserText(input.messages);
  const previous = lastUserText(input.messages.slice(0, input.messages.map((m) => m.role).lastIndexOf('user')));
  let system = mediaSystemText(
    { systemPrompt: settings.systemPrompt, includeSubtitleContext: true, maxTokens: 0, useVideoMemory: false, memoryScope: 'video' },
    settings.personalize ? input.learner : '',
    input.media,
  );
  let memoryStatus: MemoryStatus | null = null;
  if (settings.useMemory && text) {
    try {
      const hits = await searchMemory(invoke, memoryQuery(text, previous || null));
      const block = memoryContextBlock(hits);
      if (block) system += `\n\n${block}`;
      memoryStatus = hits.length ? { kind: 'used', count: hits.length } : { kind: 'empty' };
    } catch (e) {
      memoryStatus = memoryFailure(e);
    }
  }
  const compacted = await compactHistory(history, input.summary, async (messages: Turn[]) => {
    const reply = await api.llm.llmChat({ messages, maxTokens: 400, temperature: 0.2 });
    return String(reply?.answer ?? '');
  });
  const messages = [{ role: 'system', content: system }, ...compacted.messages];
  let answer: string;
  let thinking: string | null = null;
  let toolLog: unknown[] | null = null;
  // Only the agent reads an attached document, so a message with one goes to it.
  const lastUser = [...input.messages].reverse().find((m) => m.role === 'user');
  if (settings.useOrchestrate || (lastUser && attachedFileOf(lastUser))) {
    const r = await api.agent.clawOrchestrate({ messages, maxTokens: settings.writtenMaxTokens });
    answer = String(r?.answer ?? '');
    thinking = typeof r?.thinking === 'string' ? r.thinking : null;
    toolLog = Array.isArray(r?.tool_log) && r.tool_log.length ? r.tool_log : null;
  } else if (settings.useWeb) {
    const r = await api.llm.llmAgentChat({ messages, maxTokens: settings.writtenMaxTokens });
    answer = String(r?.answer ?? '');
    thinking = typeof r?.thinking === 'string' ? r.thinking : null;
    toolLog = Array.isArray(r?.tool_log) && r.tool_log.length ? r.tool_log : null;
  } else {
    const r = await api.llm.llmChat({ messages, maxTokens: settings.writtenMaxTokens, temperature: 0.7 });
    answer = String(r?.answer ?? '');
  }
  const split = splitThinking(answer, thinking);
  return { content: split.answer, thinking: split.thinking, toolLog, memoryStatus, summary: compacted.summary };
}
