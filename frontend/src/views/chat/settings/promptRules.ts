// Saved system prompts ("ai_chat_prompt_templates_v1") and the Prompt Builder's areas.
import type { KeyValueStorage } from '../../../store/storage';

export const TEMPLATES_KEY = 'ai_chat_prompt_templates_v1';

export interface PromptTemplate {
  id: string;
  name: string;
  content: string;
}

export function readTemplates(storage: KeyValueStorage): PromptTemplate[] {
  try {
    const v = JSON.parse(storage.getItem(TEMPLATES_KEY) ?? '[]');
    return Array.isArray(v)
      ? v.filter((t) => t && typeof t.id === 'string' && typeof t.name === 'string' && typeof t.content === 'string')
      : [];
  } catch {
    return [];
  }
}

export const writeTemplates = (storage: KeyValueStorage, list: PromptTemplate[]) => storage.setItem(TEMPLATES_KEY, JSON.stringify(list));

export const BUILDER_AREAS = ['Role', 'Task', 'Tone', 'Format', 'Constraints', 'Persona'] as const;
export type BuilderArea = (typeof BUILDER_AREAS)[number];

const AREA_WORDS: Record<BuilderArea, RegExp> = {
  Role: /\b(you are|act as|role|coach|assistant|tutor|teacher|expert)\b/i,
  Task: /\b(help|task|goal|should|explain|correct|write|review|practi[cs]e|teach)\b/i,
  Tone: /\b(tone|friendly|formal|casual|encouraging|polite|warm|strict|playful)\b/i,
  Format: /\b(format|bullet|list|table|short|concise|paragraph|markdown|steps|length)\b/i,
  Constraints: /\b(never|don't|do not|avoid|only|must|limit|without|no more than)\b/i,
  Persona: /\b(persona|character|name is|personality|background|speaks like)\b/i,
};

// The structural areas the learner's description covers so far.
export function coveredAreas(text: string): BuilderArea[] {
  return BUILDER_AREAS.filter((a) => AREA_WORDS[a].test(text));
}

export const MIN_AREAS = 3;

// The Prompt Builder's conversation: a coach that asks about what is still missing, then a
// conversion of the whole exchange into a system prompt of labelled sections.
export interface BuilderTurn {
  role: 'user' | 'assistant';
  content: string;
}

export const BUILDER_COACH_SYSTEM = [
  'You help a learner write the system prompt of an AI assistant through a short conversation.',
  'A good system prompt covers these areas: Role, Task, Tone, Format, Constraints and Persona.',
  'After each message, say in one sentence what you understood, then ask ONE short question about an area that is still missing.',
  'Do not write the system prompt yet. Keep every reply under 80 words.',
].join('\n');

export const BUILDER_CONVERT_SYSTEM = [
  'Turn the conversation below into the system prompt of the assistant it describes.',
  'Reply with ONLY these six sections, in this order, each starting on its own line with its label and a colon:',
  ...BUILDER_AREAS.map((a) => `${a}:`),
  'Write each section to the assistant in the second person ("You are…", "You help…"). Leave a section empty when the conversation says nothing about it.',
].join('\n');

// The learner's side of the exchange, which is what the areas are read from (the coach's
// questions name every area).
export const learnerText = (turns: BuilderTurn[]) => turns.filter((t) => t.role === 'user').map((t) => t.content).join('\n');

export const builderTranscript = (turns: BuilderTurn[]) =>
  turns.map((t) => `${t.role === 'user' ? 'Learner' : 'Builder'}: ${t.content}`).join('\n');

export type ParseStatus = 'clean' | 'partial' | 'failed';

const LABEL = new RegExp(`^\\s*(?:#+\\s*)?(?:\\*\\*)?(${BUILDER_AREAS.join('|')})(?:\\*\\*)?\\s*:\\s*(?:\\*\\*)?\\s*(.*)$`, 'i');

// Reads the conversion's reply. "clean": every section's label came, and nothing but them;
// "partial": some labels, or text outside them (dropped); "failed": no label at all, and the reply
// is given back as it came for the learner to clean up. The prompt keeps the non-empty sections,
// labelled, in their order.
export function parseBuiltPrompt(reply: string): { status: ParseStatus; text: string } {
  const raw = reply.trim().replace(/^```[\w-]*\n([\s\S]*?)\n```$/, '$1').trim();
  const sections = new Map<BuilderArea, string[]>();
  let current: BuilderArea | null = null;
  let stray = false;
  for (const line of raw.split('\n')) {
    const m = LABEL.exec(line);
    if (m) {
      current = BUILDER_AREAS.find((a) => a.toLowerCase() === m[1].toLowerCase())!;
      if (!sections.has(current)) sections.set(current, []);
      if (m[2].trim()) sections.get(current)!.push(m[2].trim());
    } else if (current) {
      if (line.trim()) sections.get(current)!.push(line.trim());
    } else if (line.trim()) {
      stray = true;
    }
  }
  if (sections.size === 0) return { status: 'failed', text: raw };
  const text = BUILDER_AREAS.filter((a) => sections.get(a)?.length)
    .map((a) => `${a}: ${sections.get(a)!.join('\n')}`)
    .join('\n\n');
  return { status: sections.size === BUILDER_AREAS.length && !stray ? 'clean' : 'partial', text };
}
