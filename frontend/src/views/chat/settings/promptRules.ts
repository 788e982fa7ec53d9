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
