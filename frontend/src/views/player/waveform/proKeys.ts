// The waveform editor's keys and the small rules behind them: new cue spans, markers, speaker
// cycling and selection statistics.
import type { Cue } from '../../../store/types';
import { toMs } from './rules';

export interface KeyLike {
  key: string;
  shiftKey: boolean;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

export type ProCommand =
  | { kind: 'nudge'; edge: 'start' | 'end'; dir: -1 | 1; shift: boolean; alt: boolean }
  | { kind: 'split' | 'merge' | 'duplicate' | 'create' | 'edit' | 'delete' | 'cycle-speaker' }
  | { kind: 'next-cue' | 'prev-cue' | 'next-issue' | 'prev-issue' }
  | { kind: 'marker-add' | 'marker-delete' | 'marker-prev' | 'marker-next' }
  | { kind: 'marker-jump'; n: number }
  | { kind: 'entity-arm' | 'search' | 'sheet' | 'goto' | 'loop-hint' | 'loop-in' | 'loop-out' }
  | { kind: 'undo' | 'redo' | 'escape' };

// What a key press does in the editor, or null when the key is not the editor's.
export function proCommand(e: KeyLike): ProCommand | null {
  const mod = e.ctrlKey || e.metaKey;
  const k = e.key;
  if (mod) {
    if (k.toLowerCase() === 'z' && !e.altKey) return { kind: e.shiftKey ? 'redo' : 'undo' };
    return null;
  }
  if (e.altKey) {
    if (k === 'ArrowRight') return { kind: 'next-cue' };
    if (k === 'ArrowLeft') return { kind: 'prev-cue' };
    // Alt with , . < > moves an edge by 1 ms; the layout may report the base key.
    if (k === ',' || k === '.' || k === '<' || k === '>') return nudgeOf(k, e.shiftKey, true);
    return null;
  }
  switch (k) {
    case ',':
    case '.':
    case '<':
    case '>':
      return nudgeOf(k, e.shiftKey, false);
    case 's':
    case 'S':
      return { kind: 'split' };
    case 'j':
    case 'J':
      return { kind: 'merge' };
    case 'd':
    case 'D':
      return { kind: 'duplicate' };
    case 'i':
      return { kind: 'create' };
    case 'I':
      return { kind: 'loop-in' };
    case 'o':
      return { kind: 'loop-hint' };
    case 'O':
      return { kind: 'loop-out' };
    case 'F2':
    case 'Enter':
      return { kind: 'edit' };
    case 'n':
      return { kind: e.shiftKey ? 'prev-cue' : 'next-cue' };
    case 'N':
      return { kind: 'prev-cue' };
    case ';':
      return { kind: 'next-issue' };
    case ':':
      return { kind: 'prev-issue' };
    case 'm':
      return { kind: 'marker-add' };
    case 'M':
      return { kind: 'marker-delete' };
    case '[':
      return { kind: 'marker-prev' };
    case ']':
      return { kind: 'marker-next' };
    case 'e':
    case 'E':
      return { kind: 'entity-arm' };
    case '/':
      return { kind: 'search' };
    case '?':
      return { kind: 'sheet' };
    case 'g':
    case 'G':
      return { kind: 'goto' };
    case 'Delete':
    case 'Backspace':
      return { kind: 'delete' };
    case 'Tab':
      return e.shiftKey ? null : { kind: 'cycle-speaker' };
    case 'Escape':
      return { kind: 'escape' };
    default:
      if (/^[1-9]$/.test(k)) return { kind: 'marker-jump', n: Number(k) };
      return null;
  }
}

function nudgeOf(k: string, shift: boolean, alt: boolean): ProCommand {
  // "<" and ">" are Shift+comma and Shift+period: they move the end, not ten frames.
  const edge = k === ',' || k === '.' ? 'start' : 'end';
  const dir = k === ',' || k === '<' ? -1 : 1;
  return { kind: 'nudge', edge, dir, shift: edge === 'start' && shift, alt };
}

// The player's own keys step aside for these while Pro Mode edits the waveform.
export const isProEditorKey = (e: KeyLike) => {
  const c = proCommand(e);
  return c != null && c.kind !== 'escape' && c.kind !== 'edit' && c.kind !== 'delete' && c.kind !== 'cycle-speaker';
};

// The E sequence: E then 1-9 picks the Nth speaker, E then ` none, within 1500 ms of E.
export const ENTITY_WINDOW_MS = 1500;
export function entityPick(armedAt: number | null, now: number, key: string): { n: number } | { none: true } | null {
  if (armedAt == null || now - armedAt > ENTITY_WINDOW_MS) return null;
  if (/^[1-9]$/.test(key)) return { n: Number(key) };
  if (key === '`') return { none: true };
  return null;
}

// ---- new cues ----

export const NEW_CUE_MS = 1500;
export const NEW_CUE_GAP_MS = 20;
export const NEW_CUE_MIN_FREE_MS = 100;

// From the playhead to the earlier of 1.5 s later and 20 ms before the next cue (or the media
// end); null when less than 100 ms are free or the playhead is inside a cue.
export function newCueSpan(atMs: number, cues: readonly Cue[], mediaMs: number): { startMs: number; endMs: number } | null {
  const start = Math.max(0, Math.round(atMs));
  let limit = mediaMs > 0 ? mediaMs : start + NEW_CUE_MS;
  for (const c of cues) {
    const m = toMs(c);
    if (m.startMs <= start && m.endMs > start) return null;
    if (m.startMs > start) limit = Math.min(limit, m.startMs - NEW_CUE_GAP_MS);
  }
  const end = Math.min(start + NEW_CUE_MS, limit);
  return end - start >= NEW_CUE_MIN_FREE_MS ? { startMs: start, endMs: end } : null;
}

// ---- markers (whole milliseconds, sorted) ----

export const MARKER_HIT_MS = 100;

export function addMarker(list: readonly number[], atMs: number): number[] {
  const t = Math.max(0, Math.round(atMs));
  if (list.some((m) => Math.abs(m - t) < MARKER_HIT_MS)) return [...list];
  return [...list, t].sort((a, b) => a - b);
}

export function deleteMarker(list: readonly number[], atMs: number): number[] {
  let best = -1;
  list.forEach((m, i) => {
    if (Math.abs(m - atMs) <= MARKER_HIT_MS && (best < 0 || Math.abs(m - atMs) < Math.abs(list[best] - atMs))) best = i;
  });
  return best < 0 ? [...list] : list.filter((_, i) => i !== best);
}

// The marker before or after the playhead (one within 50 ms counts as the playhead's own).
export function stepMarker(list: readonly number[], atMs: number, dir: 1 | -1): number | null {
  if (dir > 0) return list.find((m) => m > atMs + 50) ?? null;
  for (let i = list.length - 1; i >= 0; i--) if (list[i] < atMs - 50) return list[i];
  return null;
}

// ---- speakers ----

// Tab: the selection takes the speaker after the first selected cue's, and "none" after the last.
export function nextSpeaker(current: string | null, entityIds: readonly string[]): string | null {
  if (entityIds.length === 0) return null;
  const i = current == null ? -1 : entityIds.indexOf(current);
  return i + 1 < entityIds.length ? entityIds[i + 1] : null;
}

// ---- selection statistics ----

export interface SelectionStats {
  count: number;
  totalMs: number;
  wpm: number;
  gapPrevMs: number | null;
  gapNextMs: number | null;
}

export function selectionStats(selected: readonly Cue[], all: readonly Cue[]): SelectionStats | null {
  if (selected.length === 0) return null;
  const totalMs = selected.reduce((n, c) => n + (toMs(c).endMs - toMs(c).startMs), 0);
  const words = selected.reduce((n, c) => n + c.text.split(/\s+/).filter(Boolean).length, 0);
  const wpm = totalMs > 0 ? Math.round(words / (totalMs / 60000)) : 0;
  let gapPrevMs: number | null = null;
  let gapNextMs: number | null = null;
  if (selected.length === 1) {
    const sorted = [...all].sort((a, b) => a.start_time - b.start_time);
    const i = sorted.findIndex((c) => c.id === selected[0].id);
    const me = toMs(selected[0]);
    if (i > 0) gapPrevMs = me.startMs - toMs(sorted[i - 1]).endMs;
    if (i >= 0 && i + 1 < sorted.length) gapNextMs = toMs(sorted[i + 1]).startMs - me.endMs;
  }
  return { count: selected.length, totalMs, wpm, gapPrevMs, gapNextMs };
}

// Shift-click: every cue from the anchor to the clicked one, in start order.
export function rangeSelection(all: readonly Cue[], anchor: number, clicked: number): number[] {
  const sorted = [...all].sort((a, b) => a.start_time - b.start_time);
  const a = sorted.findIndex((c) => c.id === anchor);
  const b = sorted.findIndex((c) => c.id === clicked);
  if (a < 0 || b < 0) return [clicked];
  const [lo, hi] = a <= b ? [a, b] : [b, a];
  return sorted.slice(lo, hi + 1).map((c) => c.id);
}

// Search: the next (or previous) cue after the current one whose text holds the query.
export function searchStep(all: readonly Cue[], query: string, fromId: number | null, dir: 1 | -1): Cue | null {
  const q = query.trim().toLowerCase();
  if (!q) return null;
  const sorted = [...all].sort((a, b) => a.start_time - b.start_time);
  const n = sorted.length;
  const at = fromId == null ? (dir > 0 ? -1 : n) : sorted.findIndex((c) => c.id === fromId);
  for (let k = 1; k <= n; k++) {
    const c = sorted[(((at + dir * k) % n) + n) % n];
    if (c.text.toLowerCase().includes(q)) return c;
  }
  return null;
}

// ---- lanes ----

export interface Lane {
  // the entity id, "" for the Unassigned lane, null for the single lane
  key: string | null;
  name: string | null;
  cues: Cue[];
}

const entityKey = (c: Pick<Cue, 'entity_id'>) => (c.entity_id == null ? '' : String(c.entity_id));

// "single": one lane with every cue; "multi": one lane per attached speaker, then Unassigned
// when any cue has no speaker (or a speaker no longer attached). No speakers: no lanes at all.
export function buildLanes(mode: string, cues: readonly Cue[], entities: readonly { id: unknown; name?: string }[]): Lane[] | null {
  if (mode !== 'multi') return [{ key: null, name: null, cues: [...cues] }];
  if (entities.length === 0) return null;
  const known = new Set(entities.map((e) => String(e.id)));
  const lanes: Lane[] = entities.map((e) => ({ key: String(e.id), name: e.name ?? String(e.id), cues: cues.filter((c) => entityKey(c) === String(e.id)) }));
  const rest = cues.filter((c) => !known.has(entityKey(c)));
  if (rest.length) lanes.push({ key: '', name: null, cues: rest });
  return lanes;
}

// A cue drawn with Ctrl+drag: at least 200 ms and overlapping no cue of its lane.
export function drawnSpan(aMs: number, bMs: number, laneCues: readonly Cue[]): { startMs: number; endMs: number; ok: boolean } {
  const startMs = Math.max(0, Math.round(Math.min(aMs, bMs)));
  const endMs = Math.round(Math.max(aMs, bMs));
  const overlaps = laneCues.some((c) => {
    const m = toMs(c);
    return m.startMs < endMs && m.endMs > startMs;
  });
  return { startMs, endMs, ok: endMs - startMs >= 200 && !overlaps };
}

// Moves an edge to the quietest peak within 100 ms when that peak's span is below half the
// window's average span; otherwise the edge stays.
export function snapToSilence(edgeMs: number, peaks: Float32Array, msPerPeak: number): number {
  if (!(msPerPeak > 0)) return edgeMs;
  const pairs = peaks.length / 2;
  const a = Math.max(0, Math.ceil((edgeMs - 100) / msPerPeak));
  const b = Math.min(pairs - 1, Math.floor((edgeMs + 100) / msPerPeak));
  if (b < a) return edgeMs;
  let sum = 0;
  let best = a;
  for (let i = a; i <= b; i++) {
    const span = peaks[2 * i + 1] - peaks[2 * i];
    sum += span;
    if (span < peaks[2 * best + 1] - peaks[2 * best]) best = i;
  }
  const avg = sum / (b - a + 1);
  return peaks[2 * best + 1] - peaks[2 * best] < avg / 2 ? Math.round(best * msPerPeak) : edgeMs;
}
