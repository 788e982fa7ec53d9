// The panel's pure rules: when indexing counts as done, which face shows, where its eyes look,
// and which text the memory chip carries.
import { LINE_BREAK_TAG, type MemoryStatus } from '../../shared/assistant/chatText';
import type { Reaction } from '../../shared/assistant/faceSignals';
import type { NoticeKind } from '../../store/types';

export interface IndexResult {
  indexed?: number;
  skipped?: number;
  errors?: number;
}

// An index remembered the video only when something was written (or was already complete) and
// nothing failed: without a text-embedding model every window fails and the answer still comes.
// All zeros is the answer for an index of the same video already under way.
export function indexSucceeded(r: IndexResult | null | undefined): boolean {
  if (!r) return false;
  const errors = Number(r.errors ?? 0);
  const done = Number(r.indexed ?? 0) + Number(r.skipped ?? 0);
  return errors === 0 && done > 0;
}

export type BaseFace = 'listening' | 'talking' | 'thinking' | 'sleepy' | 'idle';
export type { Reaction };
export type FaceState = BaseFace | Reaction | 'error';

export const SLEEPY_AFTER_MS = 4000;

export const REACTION_MS: Record<Reaction, number> = { hop: 800, oops: 1400, happy: 1600, nudge: 2600 };

export interface FaceInputs {
  listening: boolean; // some voice capture is active anywhere
  answering: boolean;
  streaming: boolean; // text of the answer has arrived
  open: boolean;
  idleMs: number; // since the last pointer movement, pointer press or key press
}

export function baseFace(f: FaceInputs): BaseFace {
  if (f.listening) return 'listening';
  if (f.answering) return f.streaming ? 'talking' : 'thinking';
  if (!f.open && f.idleMs >= SLEEPY_AFTER_MS) return 'sleepy';
  return 'idle';
}

// The frame's notices: errors, successes and rewards, and plain information.
export function reactionForNotice(kind: NoticeKind): Reaction {
  if (kind === 'error') return 'oops';
  if (kind === 'success' || kind === 'reward') return 'happy';
  return 'nudge';
}

const STILL_EYES: ReadonlySet<FaceState> = new Set(['thinking', 'sleepy', 'happy', 'oops', 'talking']);

export function eyesFollow(state: FaceState, reducedMotion: boolean): boolean {
  return !reducedMotion && !STILL_EYES.has(state);
}

// How far the eyes move towards the pointer: up to 9 px sideways and 6 px up or down, the full
// way once the pointer is four face widths away or more.
export function eyeOffset(pointer: { x: number; y: number }, face: { x: number; y: number; width: number }): { x: number; y: number } {
  const dx = pointer.x - face.x;
  const dy = pointer.y - face.y;
  const dist = Math.hypot(dx, dy);
  if (!dist || !(face.width > 0)) return { x: 0, y: 0 };
  const scale = Math.min(1, dist / (4 * face.width));
  return { x: (dx / dist) * 9 * scale, y: (dy / dist) * 6 * scale };
}

// The message key of the memory chip under an answer.
export function memoryChipKey(m: MemoryStatus): string {
  return m.kind === 'used' ? 'as_memory_chip_used' : m.kind === 'empty' ? 'as_memory_chip_empty' : 'as_memory_chip_error';
}

export const COPIED_MS = 1400;

export type ReindexState = 'idle' | 'running' | 'done' | 'failed';

// A re-index that wrote nothing or failed a window did not re-index the video.
export const reindexOutcome = (r: IndexResult | null | undefined): ReindexState => (indexSucceeded(r) ? 'done' : 'failed');

// A fence opens a code block: three or more backticks or tildes (for backticks, followed by an
// info text without backticks). Any indent counts, also one deeper than a fence may stand: a
// line taken for code by mistake only keeps its soft breaks.
const FENCE_OPEN = /^\s*(`{3,}|~{3,})(.*)$/;

// A run of text outside fenced code, with its code spans kept as written: a span is a run of
// backticks up to the next run of the same length within the paragraph.
function proseBreaks(text: string): string {
  const kept: string[] = [];
  let out = '';
  let i = 0;
  while (i < text.length) {
    const tick = text.indexOf('`', i);
    if (tick < 0) {
      out += text.slice(i);
      break;
    }
    let n = tick;
    while (text[n] === '`') n++;
    const run = text.slice(tick, n);
    // The closing run: the next run of exactly as many backticks.
    let end = -1;
    for (let j = text.indexOf('`', n); j >= 0; j = text.indexOf('`', j)) {
      let k = j;
      while (text[k] === '`') k++;
      if (k - j === run.length) {
        end = j;
        break;
      }
      j = k;
    }
    out += text.slice(i, tick);
    if (end >= 0 && !/\n[ \t]*\n/.test(text.slice(n, end))) {
      kept.push(text.slice(tick, end + run.length));
      out += `\uE000${kept.length - 1}\uE001`;
      i = end + run.length;
    } else {
      out += run;
      i = n;
    }
  }
  return out
    .replace(LINE_BREAK_TAG, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/([^\n])\n(?!\n)/g, '$1  \n')
    .replace(/\uE000(\d+)\uE001/g, (m, k: string) => kept[Number(k)] ?? m);
}

// An answer's text as the panel hands it to the Markdown reader: line-break tags become line
// breaks, three or more line breaks become two and a single one becomes a hard break, so the
// answer keeps the lines the model wrote. Code is left as written: fenced blocks (one left open
// runs to the end, as the reader takes it) and code spans, where a break would change the code.
export function answerMarkdown(text: string): string {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const parts: { code: boolean; lines: string[] }[] = [];
  let fence: { char: string; length: number } | null = null;
  for (const line of lines) {
    let code = fence !== null;
    if (fence) {
      const close = line.match(/^\s*(`{3,}|~{3,})\s*$/);
      if (close && close[1][0] === fence.char && close[1].length >= fence.length) fence = null;
    } else {
      const open = line.match(FENCE_OPEN);
      if (open && !(open[1][0] === '`' && open[2].includes('`'))) {
        fence = { char: open[1][0], length: open[1].length };
        code = true;
      }
    }
    const last = parts[parts.length - 1];
    if (last && last.code === code) last.lines.push(line);
    else parts.push({ code, lines: [line] });
  }
  return parts.map((p) => (p.code ? p.lines.join('\n') : proseBreaks(p.lines.join('\n')))).join('\n');
}

// What Regenerate does to a chat whose last message is an answer: the chat is cut back to the
// last question (`keep` messages stay, the question last) and that question is asked again.
// None when the last message is not an answer or no question came before it.
export function regeneration(messages: readonly { role: string; content: string }[]): { keep: number; question: string } | null {
  if (messages[messages.length - 1]?.role !== 'assistant') return null;
  for (let i = messages.length - 2; i >= 0; i--) if (messages[i].role === 'user') return { keep: i + 1, question: messages[i].content };
  return null;
}
