// The translation's pure rules: how cues are cut into batches, the request each batch makes of
// the language model and how a numbered reply is read back, and which cues each mode sends.
import type { Cue } from '../../../store/types';
import { isMissingTranslation } from '../../../shared/subtitleTracks';

export const BATCH_CUES = 20;
export const BATCH_CHARS = 1400;

export const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

// A new batch starts when the current one holds 20 cues or the next cue would pass 1400
// characters.
export function translationBatches<T extends { text: string }>(cues: readonly T[], maxCues = BATCH_CUES, maxChars = BATCH_CHARS): T[][] {
  const out: T[][] = [];
  let cur: T[] = [];
  let chars = 0;
  for (const c of cues) {
    const len = collapse(c.text).length;
    if (cur.length > 0 && (cur.length >= maxCues || chars + len > maxChars)) {
      out.push(cur);
      cur = [];
      chars = 0;
    }
    cur.push(c);
    chars += len;
  }
  if (cur.length) out.push(cur);
  return out;
}

export const translateMaxTokens = (chars: number, lines: number) => Math.min(4096, Math.max(512, Math.ceil(chars * 2.5 + lines * 8)));

export const SYSTEM_TEXT =
  'You translate subtitles. Reply with exactly one line per input line, formatted as `<number>: <translation>`. No extra commentary.';

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

const NUMBERED = /^\s*\d+\s*[:.]/;
const contextPairOk = (src: string, out: string) =>
  !!src && !!out && !NUMBERED.test(src) && !NUMBERED.test(out) && src.length <= 300 && out.length <= 300;

export function translationMessages(lines: readonly string[], language: string, context: readonly [string, string][]): ChatMessage[] {
  const msgs: ChatMessage[] = [{ role: 'system', content: SYSTEM_TEXT }];
  const pairs = context.filter(([s, t]) => contextPairOk(s, t)).slice(-2);
  if (pairs.length) {
    msgs.push({
      role: 'user',
      content: `Here are the lines just before the next batch. This is how you translated them:\n${pairs.map(([s]) => s).join('\n')}`,
    });
    msgs.push({ role: 'assistant', content: pairs.map(([, t]) => t).join('\n') });
  }
  msgs.push({
    role: 'user',
    content: `Translate the following subtitle lines into ${language}. Keep the numbering.\n${lines.map((l, i) => `${i + 1}: ${collapse(l)}`).join('\n')}`,
  });
  return msgs;
}

// Numbered lines 1…n of a reply; a reply cut off at its token limit loses its last parsed line.
export function parseTranslationReply(reply: string, n: number, finishReason?: string | null): { lines: Map<number, string>; cut: boolean } {
  const lines = new Map<number, string>();
  let last: number | null = null;
  for (const raw of reply.split(/\r?\n/)) {
    const m = /^\s*(\d+)\s*[:.]\s*(.*)$/.exec(raw);
    if (!m) continue;
    const num = Number(m[1]);
    if (num < 1 || num > n) continue;
    let text = m[2].trim();
    const again = new RegExp(`^${num}\\s*[:.]\\s*`);
    text = text.replace(again, '').trim();
    if (!text) continue;
    lines.set(num, text);
    last = num;
  }
  const cut = finishReason === 'length' || finishReason === 'max_tokens';
  if (cut && last != null) lines.delete(last);
  return { lines, cut };
}

export type FailureCause = 'unnumbered' | 'incomplete' | 'cut';

export type TranslateMode = { kind: 'fill'; trackId: number } | { kind: 'all'; attach: boolean };

// Cues to send for each mode: fill sends only the lines without a translation.
export const cuesToTranslate = (mode: TranslateMode, cues: readonly Cue[]) =>
  (mode.kind === 'fill' ? cues.filter(isMissingTranslation) : [...cues]).filter((c) => collapse(c.text));
