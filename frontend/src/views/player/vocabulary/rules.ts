// The Vocabulary tab's pure rules: the fallback reason of a word analysis, word sorting, the
// status of a card in "My cards"; the language-model tools' rules: which words the non-word
// clean-up proposes, the example-sentence batch (confirmation, progress, outcome) and the word
// card made from a line (its words, the tapped phrase, where it sits in the line, its analysis
// state); and the requests of "Find words & expressions".
import type { VocabWord, WordRef } from '../../../api/lexicon';
import type { BatchStatus, ListedCard } from '../../../api/vocabulary';
import { collapse, translationBatches } from '../translation';

export type { BatchStatus, ListedCard, VocabWord, WordRef };

export const CEFR_RANK: Record<string, number> = { a1: 1, a2: 2, b1: 3, b2: 4, c1: 5, c2: 6 };
const rank = (level: string | undefined) => (level ? (CEFR_RANK[level.toLowerCase()] ?? 7) : 0);

// By difficulty: the harder level first (words without a level last), then by frequency.
export function sortWords(words: readonly VocabWord[], by: 'frequency' | 'difficulty', levels: Record<string, string>): VocabWord[] {
  const out = [...words];
  out.sort((a, b) => {
    if (by === 'difficulty') {
      const d = rank(levels[b.text]) - rank(levels[a.text]);
      if (d !== 0) return d;
    }
    return b.count - a.count || a.text.localeCompare(b.text);
  });
  return out;
}

export const FALLBACK_KEYS: Record<string, string> = {
  offline: 'voc_fallback_offline',
  not_configured: 'voc_fallback_unavailable',
  not_signed_in: 'voc_fallback_sign_in',
  auth: 'voc_fallback_expired',
  api_error: 'voc_fallback_error',
};

const DAY_MS = 86_400_000;

// "New" before the first review, "Due" once the interval has passed, else "D+{days}" to go.
export function cardStatus(c: Pick<ListedCard, 'lastReviewMs'> & { intervalDays?: number }, nowMs: number): { key: 'voc_status_new' | 'voc_status_due' | 'voc_status_days'; days?: number } {
  if (c.lastReviewMs == null) return { key: 'voc_status_new' };
  const due = c.lastReviewMs + (c.intervalDays ?? 0) * DAY_MS;
  if (due <= nowMs) return { key: 'voc_status_due' };
  return { key: 'voc_status_days', days: Math.ceil((due - nowMs) / DAY_MS) };
}

// The model answers lower-cased lemmas; each pick is matched back to the listed words (every
// part of speech of a lemma goes), in the list's order. Lemmas the list doesn't hold are dropped:
// the model may invent words, and only listed ones can be excluded.
export function nonwordPicks(toLearn: readonly WordRef[], answer: unknown): WordRef[] {
  const picked = new Set(Array.isArray(answer) ? answer.filter((s): s is string => typeof s === 'string').map((s) => s.trim().toLowerCase()) : []);
  return toLearn.filter((w) => picked.has(w.lemma.toLowerCase()));
}

// Lemmas sent to the model: each once, in list order.
export function nonwordLemmas(toLearn: readonly WordRef[]): string[] {
  return [...new Set(toLearn.map((w) => w.lemma).filter((l) => l.trim() !== ''))];
}

// Reports of one batch may arrive out of order: the one with more finished cards wins; on a tie
// the one that ended the batch (a last progress report can arrive after it), else the later one.
// A new batch starts from null.
export function newerStatus(old: BatchStatus | null, next: BatchStatus): BatchStatus {
  if (!old || old.mediaId !== next.mediaId) return next;
  const a = old.done + old.failed;
  const b = next.done + next.failed;
  if (a !== b) return b > a ? next : old;
  return old.running || !next.running ? next : old;
}

// More than this many cards need the learner's go-ahead.
export const EXAMPLE_CONFIRM_ABOVE = 5;

export const PROVIDER_NAMES: Record<string, string> = {
  openai: 'OpenAI',
  anthropic: 'Claude',
  grok: 'Grok',
  gemini: 'Gemini',
  openrouter: 'OpenRouter',
};

// A text to show: its key, its values, and the count its words agree with (none for a text that
// counts nothing).
export interface CountedText {
  key: string;
  vars: Record<string, string | number>;
  count?: number;
}

// The confirmation's message, or null when none is needed.
export function exampleConfirm(n: number, provider: string): CountedText | null {
  if (n <= EXAMPLE_CONFIRM_ABOVE) return null;
  if (provider === 'local' || !PROVIDER_NAMES[provider]) return { key: 'va_examples_confirm_local', vars: { n, calls: n }, count: n };
  return { key: 'va_examples_confirm_cloud', vars: { n, calls: n, p: PROVIDER_NAMES[provider] }, count: n };
}

// What the batch line says: progress while it runs, then how it ended.
export function batchLine(s: BatchStatus): CountedText {
  const finished = s.done + s.failed;
  if (s.running) return { key: 'va_examples_progress', vars: { done: finished, total: s.total } };
  if (s.error) return { key: 'va_examples_stopped', vars: { done: s.done, total: s.total, error: s.error }, count: s.total };
  if (s.failed > 0) return { key: 'va_examples_done_failed', vars: { done: s.done, failed: s.failed }, count: s.done };
  return { key: 'va_examples_done', vars: { done: s.done }, count: s.done };
}

export interface LineWord {
  text: string;
  start: number;
  end: number;
}

// The words of a line as the learner can tap them: runs of letters, digits, apostrophes and
// inner hyphens (no leading or trailing punctuation).
export function lineWords(text: string): LineWord[] {
  const out: LineWord[] = [];
  const re = /[\p{L}\p{N}\p{M}]+(?:['’-][\p{L}\p{N}\p{M}]+)*/gu;
  for (const m of text.matchAll(re)) out.push({ text: m[0], start: m.index!, end: m.index! + m[0].length });
  return out;
}

// Tapping word `i`: a first word starts the choice; the word right before or after a single
// chosen word makes a two-word phrase; tapping the chosen word again clears it; anything else
// starts over with the tapped word.
export function tapWord(chosen: readonly number[], i: number): number[] {
  if (chosen.length === 1 && chosen[0] === i) return [];
  if (chosen.length === 1 && Math.abs(chosen[0] - i) === 1) return [Math.min(chosen[0], i), Math.max(chosen[0], i)];
  return [i];
}

// The chosen words as written in the line (a phrase keeps what stands between its two words).
export function chosenText(text: string, words: readonly LineWord[], chosen: readonly number[]): string {
  if (chosen.length === 0) return '';
  const first = words[chosen[0]];
  const last = words[chosen[chosen.length - 1]];
  return first && last ? text.slice(first.start, last.end) : '';
}

// Where the card's word stands in its line, ignoring letter case and white-space runs; a match
// must begin and end on a word boundary ("he" is not marked inside "the"). Null when absent.
export function findInLine(text: string, target: string): { start: number; end: number } | null {
  const words = target.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  const esc = words.map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('\\s+');
  const re = new RegExp(`(?<![\\p{L}\\p{N}\\p{M}])${esc}(?![\\p{L}\\p{N}\\p{M}])`, 'iu');
  const m = re.exec(text);
  return m ? { start: m.index, end: m.index + m[0].length } : null;
}

export const DEFAULT_MARK = { color: '#fde047', textColor: '#101010' };
const HEX = /^#[0-9a-f]{6}$/;

// The mark colours the learner chose ("vocab-mark-colors"); anything unreadable gives the default.
export function markColours(raw: string | null): { color: string; textColor: string } {
  try {
    const v = raw ? JSON.parse(raw) : null;
    const color = typeof v?.color === 'string' ? v.color.toLowerCase() : '';
    const textColor = typeof v?.textColor === 'string' ? v.textColor.toLowerCase() : '';
    if (HEX.test(color) && HEX.test(textColor)) return { color, textColor };
  } catch {
    // the default below
  }
  return { ...DEFAULT_MARK };
}

// The analysis state a new card shows, or null when there is nothing to say.
export function analysisBadge(state: string | null | undefined): 'va_analysis_pending' | 'va_analysis_review' | 'va_analysis_failed' | null {
  if (state === 'pending') return 'va_analysis_pending';
  if (state === 'proposed') return 'va_analysis_review';
  if (state === 'failed') return 'va_analysis_failed';
  return null;
}

export const EXTRACT_CUES = 12;
export const EXTRACT_CHARS = 1200;

export function extractionBatches<T extends { text: string }>(cues: readonly T[]): T[][] {
  return translationBatches(cues, EXTRACT_CUES, EXTRACT_CHARS);
}

export const extractMaxTokens = (chars: number) => Math.min(8192, Math.max(1024, chars * 6));

export function extractUserMessage(lines: readonly string[], earlier: readonly string[]): string {
  const body = `Lines:\n${lines.map((l, i) => `${i + 1}. ${collapse(l)}`).join('\n')}`;
  const context = earlier.map(collapse).filter(Boolean).slice(-3);
  if (!context.length) return body;
  return `Earlier lines, for context only (do not extract from these):\n${context.map((l) => `- ${l}`).join('\n')}\n\n${body}`;
}
