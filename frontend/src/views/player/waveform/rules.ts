// The waveform editor's pure rules: cue edits in whole milliseconds, the issues of the cue
// list, the automatic fixes and the zoom.
import type { Cue } from '../../../store/types';
import { formatNumber } from '../../../i18n/format';

export const MIN_CUE_MS = 200;

export interface MsCue {
  id: number;
  startMs: number;
  endMs: number;
}

export const toMs = (c: Pick<Cue, 'id' | 'start_time' | 'end_time'>): MsCue => ({
  id: c.id,
  startMs: Math.round(c.start_time * 1000),
  endMs: Math.round(c.end_time * 1000),
});

// Moves one edge by `deltaMs`, keeping the cue at least 200 ms long and inside 0..mediaMs.
export function moveEdge(c: MsCue, edge: 'start' | 'end', deltaMs: number, mediaMs: number): MsCue {
  const limit = mediaMs > 0 ? mediaMs : Number.POSITIVE_INFINITY;
  if (edge === 'start') {
    const start = Math.round(Math.min(c.endMs - MIN_CUE_MS, Math.max(0, c.startMs + deltaMs)));
    return { ...c, startMs: Math.max(0, start) };
  }
  const end = Math.round(Math.max(c.startMs + MIN_CUE_MS, Math.min(limit, c.endMs + deltaMs)));
  return { ...c, endMs: end };
}

// The size of one nudge: a frame, ten frames with Shift, one millisecond with Alt.
export function nudgeStep(fps: number, shift: boolean, alt: boolean): number {
  if (alt) return 1;
  const frame = 1000 / (fps > 0 ? fps : 30);
  return shift ? frame * 10 : frame;
}

export interface TimedWord {
  word?: string;
  text?: string;
  start: number;
  end: number;
  confidence?: number | null;
}

export type CueIssue =
  | { cueId: number; key: 'wf_issue_short'; vars: { ms: number } }
  | { cueId: number; key: 'wf_issue_long'; vars: { s: string } }
  | { cueId: number; key: 'wf_issue_fast'; vars: { wpm: number } }
  | { cueId: number; key: 'wf_issue_overlap'; vars: { ms: number } }
  | { cueId: number; key: 'wf_issue_confidence'; vars: { word: string; pct: number } };

const wordCount = (text: string) => text.split(/\s+/).filter(Boolean).length;

// `lang` writes the numbers of the texts.
export function cueIssues(cues: readonly Cue[], words: readonly TimedWord[] = [], lang = 'en'): CueIssue[] {
  const sorted = [...cues].sort((a, b) => a.start_time - b.start_time);
  const out: CueIssue[] = [];
  sorted.forEach((c, i) => {
    const { startMs, endMs } = toMs(c);
    const len = endMs - startMs;
    if (len < MIN_CUE_MS) out.push({ cueId: c.id, key: 'wf_issue_short', vars: { ms: len } });
    else if (len > 8000) out.push({ cueId: c.id, key: 'wf_issue_long', vars: { s: formatNumber(lang, len / 1000, 1) } });
    if (len > 1500) {
      const wpm = Math.round(wordCount(c.text) / (len / 60000));
      if (wpm > 240) out.push({ cueId: c.id, key: 'wf_issue_fast', vars: { wpm } });
    }
    if (i > 0) {
      const prevEnd = toMs(sorted[i - 1]).endMs;
      if (startMs < prevEnd) out.push({ cueId: c.id, key: 'wf_issue_overlap', vars: { ms: prevEnd - startMs } });
    }
    const weak = words.find((w) => {
      if (typeof w.confidence !== 'number' || w.confidence >= 0.4) return false;
      const mid = (w.start + w.end) / 2;
      return mid >= c.start_time && mid < c.end_time;
    });
    if (weak) {
      out.push({
        cueId: c.id,
        key: 'wf_issue_confidence',
        vars: { word: weak.word ?? weak.text ?? '', pct: Math.round((weak.confidence ?? 0) * 100) },
      });
    }
  });
  return out;
}

// Resolves overlaps pair by pair, each pair seeing the changes made before it. Answers only the
// cues that changed.
export function autoFixOverlaps(input: readonly MsCue[]): MsCue[] {
  const cues = [...input].sort((a, b) => a.startMs - b.startMs).map((c) => ({ ...c }));
  const changed = new Map<number, MsCue>();
  for (let i = 1; i < cues.length; i++) {
    const a = cues[i - 1];
    const b = cues[i];
    if (b.startMs >= a.endMs) continue;
    if (b.endMs - a.endMs >= MIN_CUE_MS) {
      b.startMs = a.endMs;
      changed.set(b.id, b);
      continue;
    }
    const point = Math.max(Math.floor((b.startMs + a.endMs) / 2 + 0.5), a.startMs + MIN_CUE_MS);
    if (b.endMs - point < MIN_CUE_MS) continue;
    a.endMs = point;
    b.startMs = point;
    changed.set(a.id, a);
    changed.set(b.id, b);
  }
  return [...changed.values()];
}

// Trims silence at both ends of a cue from the loaded peaks (min/max pairs, `msPerPeak` each).
export function autoTrim(c: MsCue, peaks: Float32Array, msPerPeak: number): MsCue | null {
  if (!(msPerPeak > 0)) return null;
  const first = Math.max(0, Math.floor(c.startMs / msPerPeak));
  const last = Math.min(peaks.length / 2 - 1, Math.ceil(c.endMs / msPerPeak) - 1);
  if (last - first + 1 < 4) return null;
  const span = (i: number) => peaks[2 * i + 1] - peaks[2 * i];
  let p = 0;
  for (let i = first; i <= last; i++) p = Math.max(p, span(i));
  if (!(p > 0)) return null;
  let lo = -1;
  let hi = -1;
  for (let i = first; i <= last; i++) {
    if (span(i) > 0.12 * p) {
      if (lo < 0) lo = i;
      hi = i;
    }
  }
  if (lo < 0) return null;
  while (lo > first && span(lo - 1) > 0.045 * p) lo--;
  while (hi < last && span(hi + 1) > 0.045 * p) hi++;
  const startMs = Math.max(c.startMs, Math.round(lo * msPerPeak - 30));
  const endMs = Math.min(c.endMs, Math.round((hi + 1) * msPerPeak + 30));
  if (endMs - startMs < MIN_CUE_MS) return null;
  if (startMs === c.startMs && endMs === c.endMs) return null;
  return { ...c, startMs, endMs };
}

export const ZOOM_LEVELS = [0.25, 0.5, 1, 2] as const;
export const PX_PER_SEC_AT_1 = 90;
export const PEAK_SAMPLE_RATE = 16000;

// The milliseconds one peak stands for.
export const msPerPeakOf = (samplesPerPeak: number) => (samplesPerPeak > 0 ? (samplesPerPeak * 1000) / PEAK_SAMPLE_RATE : 0);

// The samples per peak a zoom needs, or null when what is loaded is already fine enough.
export function zoomTarget(zoom: number, loadedSpp: number, minSpp: number): number | null {
  const target = Math.max(minSpp, Math.floor(PEAK_SAMPLE_RATE / (PX_PER_SEC_AT_1 * zoom)));
  return target < loadedSpp ? target : null;
}

// The stretch of the media the panel shows: `width` pixels at the zoom, the playhead in the
// middle once there is room before it.
export function viewWindow(playhead: number, zoom: number, width: number): { fromSec: number; span: number; pxPerSec: number } {
  const pxPerSec = PX_PER_SEC_AT_1 * zoom;
  const span = width / pxPerSec;
  return { fromSec: Math.max(0, playhead - span / 2), span, pxPerSec };
}
