// The byte answers of the waveform, pitch and spectrogram commands (little-endian), and the
// delayed waveform zoom request.
import { zoomTarget } from './rules';
import { apiOf, type Invoke } from '../../../api';

export interface Peaks {
  durationMs: number;
  samplesPerPeak: number;
  baseSamplesPerPeak: number;
  // min/max pairs
  data: Float32Array;
}

const WAVEFORM_HEADER = 24;

export function decodePeaks(buf: ArrayBuffer): Peaks {
  if (buf.byteLength < WAVEFORM_HEADER) throw new Error(`waveform payload too small: ${buf.byteLength} bytes`);
  const v = new DataView(buf);
  const durationMs = Number(v.getBigUint64(0, true));
  const samplesPerPeak = v.getUint32(8, true);
  const baseSamplesPerPeak = v.getUint32(12, true);
  const count = v.getUint32(16, true);
  const floats = Math.min(count * 2, Math.floor((buf.byteLength - WAVEFORM_HEADER) / 4));
  const data = new Float32Array(floats);
  for (let i = 0; i < floats; i++) data[i] = v.getFloat32(WAVEFORM_HEADER + 4 * i, true);
  return { durationMs, samplesPerPeak, baseSamplesPerPeak, data };
}

export interface PitchContour {
  frameMs: number;
  minSemitone: number;
  maxSemitone: number;
  values: Float32Array;
}

export function decodePitch(buf: ArrayBuffer): PitchContour {
  if (buf.byteLength < 16) throw new Error(`pitch payload too small: ${buf.byteLength} bytes`);
  const v = new DataView(buf);
  const count = Math.min(v.getUint32(12, true), Math.floor((buf.byteLength - 16) / 4));
  const values = new Float32Array(count);
  for (let i = 0; i < count; i++) values[i] = v.getFloat32(16 + 4 * i, true);
  return { frameMs: v.getFloat32(0, true), minSemitone: v.getFloat32(4, true), maxSemitone: v.getFloat32(8, true), values };
}

export interface Spectrogram {
  frameMs: number;
  bins: number;
  frames: number;
  maxHz: number;
  data: Uint8Array;
}

export function decodeSpectrogram(buf: ArrayBuffer): Spectrogram {
  if (buf.byteLength < 20) throw new Error(`spectrogram payload too small: ${buf.byteLength} bytes`);
  const v = new DataView(buf);
  const len = Math.min(v.getUint32(16, true), buf.byteLength - 20);
  return {
    frameMs: v.getFloat32(0, true),
    bins: v.getUint32(4, true),
    frames: v.getUint32(8, true),
    maxHz: v.getFloat32(12, true),
    data: new Uint8Array(buf, 20, len),
  };
}

// The seek bar's miniature: one value per 6 px (at least 40), each the largest peak of its
// stretch, smoothed with 1 2 3 2 1.
export function miniWaveform(peaks: Float32Array, widthPx: number): Float32Array {
  const n = Math.max(40, Math.floor(widthPx / 6));
  const pairs = peaks.length / 2;
  const raw = new Float32Array(n);
  if (pairs === 0) return raw;
  for (let i = 0; i < n; i++) {
    const a = Math.floor((i * pairs) / n);
    const b = Math.max(a + 1, Math.floor(((i + 1) * pairs) / n));
    let m = 0;
    for (let j = a; j < b && j < pairs; j++) m = Math.max(m, Math.abs(peaks[2 * j]), Math.abs(peaks[2 * j + 1]));
    raw[i] = m;
  }
  const k = [1, 2, 3, 2, 1];
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    let s = 0;
    let w = 0;
    for (let d = -2; d <= 2; d++) {
      const j = i + d;
      if (j < 0 || j >= n) continue;
      s += raw[j] * k[d + 2];
      w += k[d + 2];
    }
    out[i] = s / w;
  }
  return out;
}

export interface ZoomLoaderDeps {
  invoke: Invoke;
  currentVideoId(): number | null;
  onPeaks(videoId: number, peaks: Peaks): void;
  onError?(e: unknown): void;
  setTimer?: (f: () => void, ms: number) => unknown;
  clearTimer?: (h: unknown) => void;
}

export const ZOOM_SETTLE_MS = 120;

// Asks for finer peaks 120 ms after the zoom settles; a newer zoom replaces a waiting one, and an
// answer for an item that is no longer open is dropped.
export function createZoomLoader(deps: ZoomLoaderDeps) {
  const setTimer = deps.setTimer ?? ((f, ms) => setTimeout(f, ms));
  const clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  let timer: unknown = null;
  return {
    zoomed(o: { videoId: number; videoPath: string; zoom: number; loadedSpp: number; minSpp: number }) {
      if (timer != null) clearTimer(timer);
      timer = null;
      const target = zoomTarget(o.zoom, o.loadedSpp, o.minSpp);
      if (target == null) return;
      timer = setTimer(() => {
        timer = null;
        apiOf(deps.invoke).media.getWaveformZoom({ videoId: o.videoId, videoPath: o.videoPath, targetSamplesPerPeak: target })
          .then((buf) => {
            if (deps.currentVideoId() !== o.videoId) return;
            deps.onPeaks(o.videoId, decodePeaks(buf));
          })
          .catch((e) => deps.onError?.(e));
      }, ZOOM_SETTLE_MS);
    },
    cancel() {
      if (timer != null) clearTimer(timer);
      timer = null;
    },
  };
}
