// Pure helpers of the AI chat view and the panel: titles, file names, what goes to the model,
// memory excerpts, snippets and the composer's text editing.
import type { MemoryHit } from '../../api/memory';
import { formatElapsed, relativeDayLabel } from '../../i18n/format';

export interface TextMessage {
  role: string;
  content: string;
  marker?: string | null;
  llmContent?: unknown;
  timestamp?: number;
  modelLabel?: unknown;
  toolLog?: unknown;
  attachedFile?: unknown;
}

// A document attached to a user message: what the learner sees and where the back end reads it.
export interface AttachedFile {
  name: string;
  path: string;
}

// What the back end's document extraction reads.
export const DOCUMENT_EXTENSIONS = ['pdf', 'docx', 'xlsx', 'xls', 'txt', 'md'] as const;

export function attachedFileOf(m: TextMessage): AttachedFile | null {
  const f = m.attachedFile as Partial<AttachedFile> | null | undefined;
  return f && typeof f.name === 'string' && typeof f.path === 'string' ? { name: f.name, path: f.path } : null;
}

// The user message the agent receives for an attached document: the back end replaces the path
// on the first line with the document's text. A line break in the path would end it early.
export function attachmentPrompt(path: string, text: string): string {
  const line = path.replace(/[\r\n]+/g, ' ').trim();
  return text ? `File attached: ${line}\n${text}` : `File attached: ${line}`;
}

// The last part of a path, either separator.
export const fileNameOf = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

const cut = (s: string, n: number) => {
  const chars = [...s];
  return chars.length > n ? chars.slice(0, n).join('') + '…' : s;
};

// A title made from a model's suggestion or a message.
export function conversationTitleFrom(text: string): string {
  let s = text.trim().replace(/^["'`“”‘’]+|["'`“”‘’]+$/g, '');
  s = s.split('\n')[0];
  s = s.replace(/[\s.!?:;]+$/, '').trim();
  return s ? cut(s, 60) : '';
}

// The name a new conversation takes from its first message (or attached file).
export function firstMessageTitle(text: string): string {
  const s = text.trim().split('\n')[0].trim();
  return cut(s, 50);
}

export function safeFileName(title: string): string {
  const s = [...title.replace(/[\\/:*?"<>|]/g, '_')].slice(0, 80).join('');
  return s || 'conversation';
}

export function modelMessages(messages: TextMessage[]): { role: string; content: string }[] {
  return messages
    .filter((m) => !m.marker && !m.content.startsWith('⚠️'))
    .map((m) => ({ role: m.role, content: typeof m.llmContent === 'string' ? m.llmContent : m.content }));
}

export function lastUserText(messages: TextMessage[]): string {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === 'user') return messages[i].content;
  return '';
}

export const clock = (secs: number | null | undefined) => {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

export const MEMORY_PREAMBLE =
  "Context retrieved by searching the user's video library for this message — subtitle excerpts and the user's own study notes. " +
  "Lines marked as a study note or as the user's note quote the user's own writing. " +
  'When no note line is present, say that the search found no matching note rather than claiming you lack access to the notes.';

export function memoryContextBlock(hits: MemoryHit[]): string {
  if (!hits.length) return '';
  const lines = hits.map((h) => {
    const text = `"${cut(String(h.text ?? ''), 600)}"`;
    const title = String(h.videoTitle ?? '');
    if (h.sourceType === 'study_note' && !h.videoId) return `[Your note "${title}"] ${text}`;
    if (h.sourceType === 'study_note') return `[Study note on ${title}] ${text}`;
    if (h.sourceType === 'subtitle_note') return `[Your note on ${title} @ ${clock(h.startTime)}] ${text}`;
    return `[${title} @ ${clock(h.startTime)}] ${text}`;
  });
  return [MEMORY_PREAMBLE, ...lines].join('\n');
}

const REFERRING = new Set(['it', 'its', 'that', 'this', 'they', 'them', 'those', 'these', 'there', 'more', 'why']);
const KOREAN_REFERRING = ['그', '저거', '이거', '여기', '거기', '다시', '더', '또'];

// A short or referring follow-up is searched together with the start of the question before it.
export function memoryQuery(text: string, previousUserText: string | null): string {
  const words = text.trim().split(/\s+/).filter(Boolean);
  const lower = words.map((w) => w.toLowerCase().replace(/[^\p{L}\p{N}']/gu, ''));
  const referring =
    words.length < 4 || lower.some((w) => REFERRING.has(w)) || words.some((w) => KOREAN_REFERRING.includes(w.replace(/[^\p{L}]/gu, '')));
  if (!referring || !previousUserText) return text;
  return `${[...previousUserText].slice(0, 120).join('')}\n${text}`;
}

// The two searches' hits joined, each id once.
export function joinHits(a: MemoryHit[], b: MemoryHit[]): MemoryHit[] {
  const seen = new Set(a.map((h) => String(h.id)));
  return [...a, ...b.filter((h) => !seen.has(String(h.id)) && (seen.add(String(h.id)), true))];
}

// The words around the first match of `query` in the messages, as the learner reads them (the
// Markdown of an answer taken away).
export function findSnippet(messages: TextMessage[], query: string): string | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  for (const m of messages) {
    const text = plainText(m.content);
    const at = text.toLowerCase().indexOf(q);
    if (at < 0) continue;
    const from = Math.max(0, at - 24);
    const to = Math.min(text.length, at + q.length + 36);
    const body = text.slice(from, to).replace(/\s+/g, ' ').trim();
    return `${from > 0 ? '…' : ''}${body}${to < text.length ? '…' : ''}`;
  }
  return null;
}

// A line-break tag as models and subtitle files write it: any case, with or without a closing
// slash or attributes ("<br>", "<BR/>", "<br class=x>").
export const LINE_BREAK_TAG = /<br\b[^>]*>/gi;

// A text as one line for a list or a snippet: its line-break tags and line ends become spaces.
export function snippetText(text: string): string {
  return text.replace(LINE_BREAK_TAG, ' ').replace(/\s+/g, ' ').trim();
}

// An answer's Markdown as one line of plain text, for a list or a snippet: line breaks (also as
// tags), headings, quotes and list marks, emphasis, code marks and link targets go, the words
// stay. An underscore inside a word ("snake_case") is no emphasis.
export function plainText(markdown: string): string {
  return markdown
    .replace(LINE_BREAK_TAG, '\n')
    .replace(/^\s{0,3}(#{1,6}|>|[-*+]|\d+[.)])\s+/gm, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/`+([^`]*)`+/g, '$1')
    .replace(/(\*\*|__)(?=\S)(.*?\S)\1/g, '$2')
    .replace(/\*(?=\S)(.*?\S)\*/g, '$1')
    .replace(/(^|[^\p{L}\p{N}])_(?=\S)(.*?\S)_(?![\p{L}\p{N}])/gu, '$1$2')
    .replace(/\s*\n+\s*/g, ' ')
    .trim();
}

export function fileExtension(name: string): string {
  const at = name.lastIndexOf('.');
  if (at <= 0 || at === name.length - 1) return '';
  return name.slice(at + 1).toLowerCase();
}

export function newId(now: () => number = Date.now): string {
  let s = '';
  for (let i = 0; i < 8; i++) s += Math.floor(Math.random() * 36).toString(36);
  return s + now().toString(36);
}

export function insertAtCaret(text: string, start: number, end: number, insert: string): { text: string; caret: number } {
  const before = text.slice(0, start);
  const after = text.slice(end);
  const lead = before && !/\s$/.test(before) ? ' ' : '';
  const trail = after && !/^\s/.test(after) ? ' ' : '';
  const piece = lead + insert + trail;
  return { text: before + piece + after, caret: before.length + lead.length + insert.length };
}

// A failed search says whether its cause lasts: no text-embedding model installed.
export type MemoryStatus = { kind: 'used'; count: number } | { kind: 'empty' } | { kind: 'error'; noModel?: boolean };

export function memoryStatusOf(count: number): MemoryStatus {
  return count > 0 ? { kind: 'used', count } : { kind: 'empty' };
}

// How long a live tool step has run, shown once past 2 s: "12s", "1m 05s" in English.
export function elapsedLabel(ms: number, lang = 'en'): string | null {
  if (ms <= 2000) return null;
  return formatElapsed(lang, ms / 1000);
}

interface LoggedTool {
  tool?: string;
  ok?: boolean;
}

export function exportConversationMarkdown(
  conversation: { createdAt: number; updatedAt: number; messages: TextMessage[] },
  { title, modelName }: { title: string; modelName: string },
): string {
  const out = [`# ${title}`, '', `> ${new Date(conversation.createdAt).toISOString()} — ${new Date(conversation.updatedAt).toISOString()}`, ''];
  for (const m of conversation.messages) {
    if (m.marker) continue;
    const when = new Date(m.timestamp ?? 0).toLocaleString();
    out.push(m.role === 'user' ? `## 🧑 User · ${when}` : `## 🤖 ${modelName} · ${when}`);
    const tools = Array.isArray(m.toolLog) ? (m.toolLog as LoggedTool[]) : [];
    if (tools.length) out.push('', `<sub>tools: ${tools.map((t) => `\`${t.tool ?? ''}\`${t.ok === false ? '✗' : ''}`).join(', ')}</sub>`);
    out.push('', m.content, '');
  }
  return out.join('\n');
}

// When a conversation was last touched, by whole days since: the time today, "Yesterday", the
// weekday within a week, else the month and day, in the interface language. A time ahead of the
// clock counts as today.
export function relativeTimeLabel(time: number, lang: string, yesterday: string, now: number = Date.now()): string {
  return relativeDayLabel(lang, time, yesterday, now);
}
