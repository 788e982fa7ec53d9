// The player's pure rules: scores, time entry, clip limits, cue edits and the per-frame engines.
import type { Cue } from '../../store/types';

// ---- composite score of a recorded take ----

export const COMPOSITE_WEIGHTS: Record<string, number> = {
  accuracy: 0.25,
  fluency: 0.15,
  completeness: 0.1,
  prosody: 0.2,
  pitch: 0.2,
  timing: 0.1,
};
const FULL_PARTS = ['accuracy', 'fluency', 'completeness', 'prosody'];

export interface Composite {
  score: number;
  kind: 'full' | 'partial';
}

// Only parts that are numbers count; their weights are scaled to sum to one.
export function compositeScore(parts: Record<string, unknown>): Composite | null {
  let sum = 0;
  let weights = 0;
  for (const [name, w] of Object.entries(COMPOSITE_WEIGHTS)) {
    const v = parts[name];
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    sum += Math.min(100, Math.max(0, v)) * w;
    weights += w;
  }
  if (weights === 0) return null;
  const full = FULL_PARTS.some((p) => typeof parts[p] === 'number' && Number.isFinite(parts[p] as number));
  return { score: Math.round(sum / weights), kind: full ? 'full' : 'partial' };
}

export function scoreLabel(score: number): 'excellent' | 'good' | 'fair' | 'poor' {
  if (score >= 90) return 'excellent';
  if (score >= 75) return 'good';
  if (score >= 60) return 'fair';
  return 'poor';
}

export function scoreColour(score: number): string {
  if (score >= 80) return '#4ade80';
  if (score >= 60) return '#fbbf24';
  return '#f87171';
}

// ---- transport ----

export const clampVolume = (v: number) => Math.min(1, Math.max(0, Math.round(v * 100) / 100));

// Where a "media-key" event moves the playhead, or null when it does not seek.
export function mediaKeyTarget(
  action: string,
  seconds: number | undefined,
  now: number,
  cues: readonly Pick<Cue, 'start_time' | 'end_time'>[],
  next: (t: number) => number,
  prev: (t: number) => number,
): number | null {
  const secs = typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0;
  switch (action) {
    case 'set_position':
      return Math.max(0, secs);
    case 'seek_by':
      return Math.max(0, now + secs);
    case 'next': {
      const i = next(now);
      return i >= 0 ? cues[i].start_time : null;
    }
    case 'previous': {
      const i = prev(now);
      return i >= 0 ? cues[i].start_time : null;
    }
    default:
      return null;
  }
}

// ---- time entry (go-to and clip dialogs) ----

// Milliseconds, or null for a text none of the accepted forms matches.
export function parseTimeEntry(raw: string): number | null {
  const s = raw.trim().toLowerCase();
  if (!s) return null;
  let m: RegExpMatchArray | null;
  const num = (x: string) => Number(x);
  if ((m = s.match(/^(\d+):([0-5]?\d):([0-5]\d(?:\.\d+)?)$/))) {
    return Math.round((num(m[1]) * 3600 + num(m[2]) * 60 + num(m[3])) * 1000);
  }
  if ((m = s.match(/^(\d+):([0-5]\d(?:\.\d+)?)$/))) return Math.round((num(m[1]) * 60 + num(m[2])) * 1000);
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*ms$/))) return Math.round(num(m[1]));
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*s$/))) return Math.round(num(m[1]) * 1000);
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*m(?:\s*(\d+(?:\.\d+)?)\s*s?)?$/))) {
    return Math.round((num(m[1]) * 60 + (m[2] ? num(m[2]) : 0)) * 1000);
  }
  if ((m = s.match(/^\d+(?:\.\d+)?$/))) return Math.round(num(s) * 1000);
  return null;
}

// "M:SS" with milliseconds only when there are any ("1:30", "1:30.001").
export function formatClipTime(ms: number): string {
  const total = Math.max(0, Math.round(ms));
  const h = Math.floor(total / 3600000);
  const min = Math.floor((total % 3600000) / 60000);
  const sec = Math.floor((total % 60000) / 1000);
  const rest = total % 1000;
  const tail = rest ? `.${String(rest).padStart(3, '0')}` : '';
  const mm = h ? `${h}:${String(min).padStart(2, '0')}` : String(min);
  return `${mm}:${String(sec).padStart(2, '0')}${tail}`;
}

// ---- clip export ----

export const CLIP_MIN_MS = 200;
export const CLIP_MAX_MS = 90000;
const VIDEO_EXTS = ['mp4', 'mov', 'mkv', 'webm', 'avi', 'm4v', 'mpg', 'mpeg', 'wmv', 'flv', 'ts'];

export type ClipCheck = { ok: true } | { ok: false; key: 'clip_err_short' } | { ok: false; key: 'clip_err_long'; dur: string };

export function checkClip(startMs: number, endMs: number): ClipCheck {
  const len = endMs - startMs;
  if (!(len >= CLIP_MIN_MS)) return { ok: false, key: 'clip_err_short' };
  if (len > CLIP_MAX_MS) return { ok: false, key: 'clip_err_long', dur: formatClipTime(len) };
  return { ok: true };
}

export function clipKind(mediaPath: string): { asVideo: boolean; ext: 'mp4' | 'mp3' } {
  const ext = mediaPath.split('.').pop()?.toLowerCase() ?? '';
  return VIDEO_EXTS.includes(ext) ? { asVideo: true, ext: 'mp4' } : { asVideo: false, ext: 'mp3' };
}

export const clipFileName = (startMs: number, ext: string) => `clip_${formatClipTime(startMs).replace(/[:.]/g, '-')}.${ext}`;

// ---- cue edits in whole milliseconds ----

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

// ---- issues of the cue list ----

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

export function cueIssues(cues: readonly Cue[], words: readonly TimedWord[] = []): CueIssue[] {
  const sorted = [...cues].sort((a, b) => a.start_time - b.start_time);
  const out: CueIssue[] = [];
  sorted.forEach((c, i) => {
    const { startMs, endMs } = toMs(c);
    const len = endMs - startMs;
    if (len < MIN_CUE_MS) out.push({ cueId: c.id, key: 'wf_issue_short', vars: { ms: len } });
    else if (len > 8000) out.push({ cueId: c.id, key: 'wf_issue_long', vars: { s: (len / 1000).toFixed(1) } });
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

// ---- per-frame engines ----

export interface AutoPauseState {
  // The cue being played, the cue already paused at, and the time seen on the last frame.
  playedId: number | null;
  handledId: number | null;
  lastT: number | null;
}

export const newAutoPauseState = (): AutoPauseState => ({ playedId: null, handledId: null, lastT: null });

export interface AutoPauseInput {
  cues: readonly Cue[];
  t: number;
  cueIndexAt(t: number): number;
  latency: number;
  // With hidden lines or speakers, only those stop.
  stopsOn?: (c: Cue) => boolean;
}

// Answers true on the frame where the player must pause: the playhead reached the played cue's
// end plus a grace time (the output latency, but never into the next cue). Each cue pauses once;
// a jump of the playhead counts as a seek and restarts the tracker without pausing.
export function autoPauseStep(st: AutoPauseState, o: AutoPauseInput): boolean {
  const { cues, t } = o;
  const under = () => {
    const i = o.cueIndexAt(t);
    return i >= 0 ? cues[i].id : null;
  };
  const last = st.lastT;
  st.lastT = t;
  if (last != null && (t < last - 0.02 || t > last + 1.5)) {
    st.playedId = under();
    st.handledId = null;
    return false;
  }
  const k = st.playedId != null ? cues.findIndex((c) => c.id === st.playedId) : -1;
  if (k < 0) {
    st.playedId = under();
    return false;
  }
  const cue = cues[k];
  const latency = Math.max(0, o.latency || 0);
  const next = cues[k + 1];
  const grace = next ? Math.max(0, Math.min(latency, next.start_time - cue.end_time - 0.05)) : latency;
  if (t < cue.end_time + grace) return false;
  st.playedId = under();
  if (st.handledId === cue.id) return false;
  st.handledId = cue.id;
  if (o.stopsOn && !o.stopsOn(cue)) return false;
  return true;
}

export type LoopOutcome = { kind: 'none' } | { kind: 'jump'; to: number } | { kind: 'cancel' };

// The A/B range when set, else the repeated cue: at its end the playhead goes back to its start.
// A cue whose end is not after its start ends the loop.
export function loopStep(
  t: number,
  looped: Pick<Cue, 'start_time' | 'end_time'> | null | undefined,
  range: { start: number; end: number } | null,
): LoopOutcome {
  if (range) return t >= range.end ? { kind: 'jump', to: range.start } : { kind: 'none' };
  if (!looped) return { kind: 'none' };
  if (!(looped.end_time > looped.start_time)) return { kind: 'cancel' };
  return t >= looped.end_time ? { kind: 'jump', to: looped.start_time } : { kind: 'none' };
}

// ---- the waveform zoom ----

export const ZOOM_LEVELS = [0.25, 0.5, 1, 2] as const;
export const PX_PER_SEC_AT_1 = 90;
export const PEAK_SAMPLE_RATE = 16000;

// The samples per peak a zoom needs, or null when what is loaded is already fine enough.
export function zoomTarget(zoom: number, loadedSpp: number, minSpp: number): number | null {
  const target = Math.max(minSpp, Math.floor(PEAK_SAMPLE_RATE / (PX_PER_SEC_AT_1 * zoom)));
  return target < loadedSpp ? target : null;
}
