// The pitch curve and the spectrogram as drawing data for the waveform panel's view window.
import type { PitchContour, Spectrogram } from './payloads';

export interface View {
  fromSec: number;
  pxPerSec: number;
  width: number;
  height: number;
}

// Voiced frames (values other than -1) whose indices are at most 3 apart are joined into one line.
export const PITCH_JOIN_FRAMES = 3;

export function pitchPolylines(p: PitchContour, v: View): number[][] {
  const lines: number[][] = [];
  if (!(p.frameMs > 0) || p.values.length === 0) return lines;
  const lo = p.minSemitone;
  const range = p.maxSemitone - p.minSemitone || 1;
  const first = Math.max(0, Math.floor((v.fromSec * 1000) / p.frameMs) - PITCH_JOIN_FRAMES);
  const last = Math.min(p.values.length - 1, Math.ceil(((v.fromSec + v.width / v.pxPerSec) * 1000) / p.frameMs) + PITCH_JOIN_FRAMES);
  let line: number[] | null = null;
  let prev = -Infinity;
  for (let i = first; i <= last; i++) {
    const s = p.values[i];
    if (s === -1 || !Number.isFinite(s)) continue;
    if (!line || i - prev > PITCH_JOIN_FRAMES) {
      if (line && line.length >= 4) lines.push(line);
      line = [];
    }
    const x = ((i * p.frameMs) / 1000 - v.fromSec) * v.pxPerSec;
    const share = Math.min(1, Math.max(0, (s - lo) / range));
    line.push(Math.round(x * 100) / 100, Math.round((1 - share) * (v.height - 4) * 100) / 100 + 2);
    prev = i;
  }
  if (line && line.length >= 4) lines.push(line);
  return lines;
}

// The spectrogram as RGBA pixels of the view (low frequencies at the bottom); intensity 0 is
// transparent, and the colour goes from `low` to `high` with the intensity.
export function spectrogramPixels(s: Spectrogram, v: View, low: [number, number, number], high: [number, number, number]): Uint8ClampedArray {
  const w = Math.max(0, Math.floor(v.width));
  const h = Math.max(0, Math.floor(v.height));
  const out = new Uint8ClampedArray(w * h * 4);
  if (!(s.frameMs > 0) || s.bins === 0 || s.frames === 0) return out;
  const frames = Math.min(s.frames, Math.floor(s.data.length / s.bins));
  for (let x = 0; x < w; x++) {
    const f = Math.floor(((v.fromSec + x / v.pxPerSec) * 1000) / s.frameMs);
    if (f < 0 || f >= frames) continue;
    for (let y = 0; y < h; y++) {
      const bin = Math.min(s.bins - 1, Math.floor(((h - 1 - y) * s.bins) / h));
      const a = s.data[f * s.bins + bin];
      if (a === 0) continue;
      const t = a / 255;
      const o = (y * w + x) * 4;
      out[o] = Math.round(low[0] + (high[0] - low[0]) * t);
      out[o + 1] = Math.round(low[1] + (high[1] - low[1]) * t);
      out[o + 2] = Math.round(low[2] + (high[2] - low[2]) * t);
      out[o + 3] = Math.round(80 + 175 * t);
    }
  }
  return out;
}
