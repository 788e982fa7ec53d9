// The study card as the panel's card prompt reads it.
import type { StudyItem } from '../../store/slices/study';
import type { CardContext } from '../../shared/assistant/prompts';

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function grammarOf(v: unknown): string[] {
  if (Array.isArray(v)) return v.map((g) => (typeof g === 'string' ? g : str((g as Record<string, unknown>)?.note ?? (g as Record<string, unknown>)?.label))).filter(Boolean);
  const s = str(v);
  if (!s) return [];
  try {
    const parsed = JSON.parse(s);
    return Array.isArray(parsed) ? grammarOf(parsed) : [s];
  } catch {
    return [s];
  }
}

function formsOf(v: unknown): string[] {
  if (!Array.isArray(v)) return [];
  return v.map((f) => (typeof f === 'string' ? f : str((f as Record<string, unknown>)?.surface ?? (f as Record<string, unknown>)?.form ?? (f as Record<string, unknown>)?.text))).filter(Boolean);
}

export function cardContextOf(item: StudyItem): CardContext {
  const c = item.card ?? {};
  const lang = str(c.lang) || 'en';
  if (item.kind !== 'vocab') return { kind: 'sentence', lang, sentence: item.text ?? '' };
  const word = str(c.surfaceForm) || str(c.targetWord);
  const subtitle = str(c.subtitleText);
  const sentence = subtitle || str(c.sentence) || str(c.generatedSentence);
  return {
    kind: 'word',
    lang,
    sentence,
    word,
    headword: str(c.targetWord) || str(c.citation),
    grammar: grammarOf(c.grammar),
    ipa: str(c.ipaUs) || str(c.ipaUk),
    mediaTitle: str(c.mediaTitle),
    // Named apart only when the card shows another sentence than the line it came from.
    sourceLine: subtitle && subtitle !== sentence ? subtitle : undefined,
    forms: formsOf(c.forms).filter((f) => f.toLowerCase() !== word.toLowerCase()),
  };
}
