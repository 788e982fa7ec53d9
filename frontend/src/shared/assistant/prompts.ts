// The panel's system text: for what the learner watches (the item and the cues around the
// current one) or for the card under study; and the panel's stored settings.
import type { MemoryHit } from '../../api/memory';
import type { KeyValueStorage } from '../../store/storage';
import type { Cue } from '../../store/types';
import { t } from '../../i18n/t';
import type { UiLang } from '../../i18n/languages';
import { clock } from './chatText';
import './messages';

export interface PanelSettings {
  systemPrompt: string;
  includeSubtitleContext: boolean;
  maxTokens: number;
  useVideoMemory: boolean;
  memoryScope: 'video' | 'library';
}

export const PANEL_SETTINGS_KEY = 'llm_chat_settings';

export const DEFAULT_PANEL_SETTINGS: PanelSettings = {
  systemPrompt:
    'You are a helpful language tutor and assistant for a Vellumora app. Answer concisely and accurately. When explaining grammar or vocabulary, give examples.',
  includeSubtitleContext: true,
  maxTokens: 768,
  useVideoMemory: true,
  memoryScope: 'video',
};

// Stored fields override the defaults; a field of the wrong type is ignored, the answer budget
// kept on the slider's range (64 to 2,048).
export function loadPanelSettings(storage: KeyValueStorage): PanelSettings {
  let stored: Record<string, unknown> = {};
  try {
    const v = JSON.parse(storage.getItem(PANEL_SETTINGS_KEY) ?? '{}');
    if (v && typeof v === 'object' && !Array.isArray(v)) stored = v;
  } catch {
    /* defaults */
  }
  const d = DEFAULT_PANEL_SETTINGS;
  const max = Number(stored.maxTokens);
  return {
    systemPrompt: typeof stored.systemPrompt === 'string' && stored.systemPrompt.trim() ? stored.systemPrompt : d.systemPrompt,
    includeSubtitleContext: typeof stored.includeSubtitleContext === 'boolean' ? stored.includeSubtitleContext : d.includeSubtitleContext,
    maxTokens: Number.isFinite(max) ? Math.min(2048, Math.max(64, Math.round(max / 64) * 64)) : d.maxTokens,
    useVideoMemory: typeof stored.useVideoMemory === 'boolean' ? stored.useVideoMemory : d.useVideoMemory,
    memoryScope: stored.memoryScope === 'library' ? 'library' : d.memoryScope,
  };
}

// Stores the whole settings; an empty prompt is kept out so the default applies again.
export function savePanelSettings(storage: KeyValueStorage, s: PanelSettings): PanelSettings {
  const stored = { ...s, systemPrompt: s.systemPrompt.trim() ? s.systemPrompt : DEFAULT_PANEL_SETTINGS.systemPrompt };
  storage.setItem(PANEL_SETTINGS_KEY, JSON.stringify(stored));
  return loadPanelSettings(storage);
}

export interface MediaContext {
  title: string | null;
  cues: Cue[];
  activeCueId: number | null;
}

export function mediaSystemText(settings: PanelSettings, learner: string, media: MediaContext): string {
  const parts = [settings.systemPrompt];
  if (learner) parts.push('', learner);
  if (media.title) parts.push(`Video: "${media.title}"`);
  const at = media.activeCueId == null ? -1 : media.cues.findIndex((c) => c.id === media.activeCueId);
  if (settings.includeSubtitleContext && at >= 0) {
    parts.push('Subtitle context (► = current):');
    for (let i = Math.max(0, at - 2); i <= Math.min(media.cues.length - 1, at + 2); i++) {
      const c = media.cues[i];
      parts.push(`${i === at ? '► ' : '  '}${c.speaker ? `[${c.speaker}] ` : ''}${c.text}`);
    }
  }
  return parts.join('\n');
}

export const LANGUAGE_NAMES: Record<string, string> = {
  en: 'English',
  es: 'Spanish',
  fr: 'French',
  de: 'German',
  it: 'Italian',
  ja: 'Japanese',
  ko: 'Korean',
  zh: 'Chinese',
};

export interface CardContext {
  kind: 'word' | 'sentence';
  lang: string;
  sentence: string;
  word?: string;
  headword?: string;
  grammar?: string[];
  ipa?: string;
  mediaTitle?: string;
  sourceLine?: string;
  forms?: string[];
}

// The sentence with the first occurrence of the word (any case) in « ».
export function markWord(sentence: string, word: string): string {
  if (!word) return sentence;
  const at = sentence.toLowerCase().indexOf(word.toLowerCase());
  if (at < 0) return sentence;
  return `${sentence.slice(0, at)}«${sentence.slice(at, at + word.length)}»${sentence.slice(at + word.length)}`;
}

export function cardSystemText(settings: PanelSettings, learner: string, card: CardContext): string {
  const english = card.lang === 'en' || !card.lang;
  const language = LANGUAGE_NAMES[card.lang] ?? LANGUAGE_NAMES.en;
  const lines = [settings.systemPrompt];
  if (learner && english) lines.push('', learner);
  lines.push('', 'The learner is reviewing a flashcard and is asking about it.', `The card is in ${language}.`);
  if (!english) lines.push(`Do not suggest English words to practise; any new words or examples should be in ${language}.`);
  if (card.kind === 'word') {
    const word = card.word ?? '';
    lines.push(`Card sentence (target word in «»): ${markWord(card.sentence, word)}`);
    const dictionary = card.headword && card.headword !== word ? ` (dictionary form: "${card.headword}")` : '';
    lines.push(`Target word: "${word}"${dictionary}`);
    if (card.grammar?.length) lines.push(`Grammar: ${card.grammar.join('; ')}`);
    if (card.ipa) lines.push(`IPA: ${card.ipa}`);
  } else {
    lines.push(`Card sentence: ${card.sentence}`, 'This is a sentence card; it has no single target word.');
  }
  if (card.mediaTitle) lines.push(`Video: "${card.mediaTitle}"`);
  if (card.sourceLine) lines.push(`Original subtitle line the word was saved from: ${card.sourceLine}`);
  if (card.forms?.length) lines.push(`Other forms the learner has met: ${card.forms.join(', ')}`);
  lines.push(
    'Questions like "this word" or "this sentence" refer to the card above. It is fine to reveal the meaning: the learner grades themselves.',
    `Reply in the language the learner writes in (a question in Korean gets a Korean answer)${english ? '' : `, not in ${language}`}. Quote the card's words and any example sentences in ${english ? "the card's language" : language}, and translate them into the learner's language.`,
  );
  return lines.join('\n');
}

// The memory lines the panel adds to its system text.
export function panelMemoryBlock(hits: MemoryHit[], scope: 'video' | 'library'): string {
  if (!hits.length) return '';
  const lines = hits.map((h) => {
    const at = clock(h.startTime);
    const where = scope === 'library' ? `${h.videoTitle ?? ''} @ ${at}` : at;
    return `[${where}] "${h.text ?? ''}"`;
  });
  return `\n\n${scope === 'library' ? 'Related from your library' : 'Related from this video'}:\n${lines.join('\n')}`;
}

// The suggestion buttons of an empty chat, in the interface language.
export function panelSuggestions(card: CardContext | null, lang: UiLang = 'en'): string[] {
  const say = (key: string) => t(lang, key, { word: card?.word ?? '' });
  if (!card) return ['as_sug_translate', 'as_sug_phrase', 'as_sug_word'].map(say);
  if (card.kind === 'word') return ['as_sug_word_grammar', 'as_sug_word_examples', 'as_sug_sentence'].map(say);
  return ['as_sug_sentence', 'as_sug_sentence_grammar', 'as_sug_similar'].map(say);
}
