// Remembered facts about the learner ("learner_memory", at most 30, oldest dropped first) and
// the mining of new ones from a finished conversation. Every failure here is silent: memory
// helps the tutor, it never blocks a chat.
import { apiOf, type Invoke } from '../../api';
import type { KeyValueStorage } from '../../store/storage';
import { localModelReady } from '../levelAssessment';

export const MEMORY_KEY = 'learner_memory';
export const MAX_FACTS = 30;
export const MAX_FACT_CHARS = 500;

export interface Fact {
  text: string;
  addedAt: string;
}

// Stored facts, each cut to its bound; a record that is not a list reads as none.
export function parseFacts(raw: unknown): Fact[] {
  let list: unknown = raw;
  if (typeof raw === 'string') {
    try {
      list = JSON.parse(raw);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((f): f is { text: string; addedAt?: unknown } => !!f && typeof f === 'object' && typeof (f as Fact).text === 'string')
    .map((f) => ({ text: [...f.text.trim()].slice(0, MAX_FACT_CHARS).join(''), addedAt: typeof f.addedAt === 'string' ? f.addedAt : '' }))
    .filter((f) => f.text)
    .slice(-MAX_FACTS);
}

const key = (s: string) => s.trim().toLowerCase();

// New facts are appended with today's date unless already known (any case); the oldest go first
// past 30. Answers null when nothing changed.
export function mergeFacts(known: Fact[], fresh: string[], today: string): Fact[] | null {
  const seen = new Set(known.map((f) => key(f.text)));
  const next = [...known];
  for (const raw of fresh) {
    const text = [...raw.trim()].slice(0, MAX_FACT_CHARS).join('');
    if (!text || seen.has(key(text))) continue;
    seen.add(key(text));
    next.push({ text, addedAt: today });
  }
  if (next.length === known.length) return null;
  return next.slice(-MAX_FACTS);
}

// The stored facts; a key never stored is an empty list, a read that fails rejects, so that no
// caller mistakes it for an empty memory and writes over the facts it could not read.
export async function readLearnerMemory(invoke: Invoke): Promise<Fact[]> {
  return parseFacts(await apiOf(invoke).settings.settingGet({ key: MEMORY_KEY }));
}

// The facts for the tutor's context.
export async function loadLearnerMemory(invoke: Invoke): Promise<Fact[]> {
  // A failing source contributes nothing to the context; nothing is written from it.
  return readLearnerMemory(invoke).catch(() => []);
}

export async function saveLearnerMemory(invoke: Invoke, facts: Fact[]): Promise<void> {
  await apiOf(invoke).settings.settingSet({ key: MEMORY_KEY, value: JSON.stringify(facts.slice(-MAX_FACTS)) });
}

export function miningSystemText(known: Fact[]): string {
  return [
    'You extract durable PERSONALIZATION facts about a language learner from a',
    'conversation: their background, preferences, interests, life context, and',
    'circumstances — for example "works as a nurse", "is preparing for a job in Canada",',
    '"prefers examples about cooking", "dislikes grammar drills".',
    '',
    'Do NOT extract: goals, language weaknesses, grammar mistakes, CEFR level, or',
    'any score — those are tracked separately. Only stable facts worth',
    'remembering across future conversations, not one-off chit-chat.',
    '',
    ...(known.length ? ['Already known (do NOT repeat these):', ...known.map((f) => `- ${f.text}`)] : ['Nothing is known about the learner yet.']),
    '',
    'Reply with ONLY a JSON array of short fact strings that are NEW or CHANGED',
    'relative to what is already known. If there is nothing new, reply with [].',
  ].join('\n');
}

export function readFactList(answer: string): string[] {
  const start = answer.indexOf('[');
  const end = answer.lastIndexOf(']');
  if (start < 0 || end <= start) return [];
  try {
    const v = JSON.parse(answer.slice(start, end + 1));
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x.trim() !== '') : [];
  } catch {
    return [];
  }
}

// Mines the conversation's text ("role: content" lines) for new facts and saves them. A failed
// read of the stored facts ends it before the model is asked, and nothing is written.
export async function mineLearnerMemory(invoke: Invoke, conversationText: string, now: () => Date = () => new Date()): Promise<void> {
  try {
    if (!conversationText.trim()) return;
    if ((await localModelReady(invoke, { start: false })) !== 'ready') return;
    const known = await readLearnerMemory(invoke);
    const reply = await apiOf(invoke).llm.llmChat({
      messages: [
        { role: 'system', content: miningSystemText(known) },
        { role: 'user', content: `Conversation:\n${conversationText}` },
      ],
      maxTokens: 300,
      temperature: 0.2,
    });
    const merged = mergeFacts(known, readFactList(String(reply?.answer ?? '')), now().toISOString().slice(0, 10));
    if (merged) await saveLearnerMemory(invoke, merged);
  } catch {
    /* silent */
  }
}

export function conversationText(messages: { role: string; content: string }[]): string {
  return messages
    .filter((m) => m.content.trim())
    .map((m) => `${m.role}: ${m.content}`)
    .join('\n');
}

const MINED_KEY = 'learner_memory_mined';

function minedTable(storage: KeyValueStorage): Record<string, number> {
  try {
    const v = JSON.parse(storage.getItem(MINED_KEY) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

export const minedCount = (storage: KeyValueStorage, conversationId: string) => Number(minedTable(storage)[conversationId] ?? 0) || 0;

export function setMinedCount(storage: KeyValueStorage, conversationId: string, n: number): void {
  storage.setItem(MINED_KEY, JSON.stringify({ ...minedTable(storage), [conversationId]: n }));
}

export const autoMemoryEnabled = (storage: KeyValueStorage) => storage.getItem('auto_memory') !== 'false';
export const setAutoMemoryEnabled = (storage: KeyValueStorage, on: boolean) => storage.setItem('auto_memory', on ? 'true' : 'false');
export const coachingEnabled = (storage: KeyValueStorage) => storage.getItem('adaptive_coaching') !== 'false';
export const setCoachingEnabled = (storage: KeyValueStorage, on: boolean) => storage.setItem('adaptive_coaching', on ? 'true' : 'false');
