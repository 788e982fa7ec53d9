// The panel's pure rules: when indexing counts as done, which face shows, where its eyes look,
// and which text the memory chip carries.
import type { MemoryStatus } from '../../shared/assistant/chatText';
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
