// What the waveform panel draws, as plain data: both renderers (WebGL where the web view offers
// it, the 2D canvas otherwise) paint this same scene, so they give the same picture.
import type { KeyValueStorage } from '../../../store/storage';
import type { PitchContour, Spectrogram } from './payloads';
import { pitchPolylines, spectrogramPixels, type View } from './pitchDraw';

export type Rgb = [number, number, number];

export interface ColourPreset {
  id: 'studio' | 'daylight' | 'contrast';
  labelKey: string;
  background: Rgb;
  wave: Rgb;
  grid: Rgb;
  pitch: Rgb;
  specLow: Rgb;
  specHigh: Rgb;
}

export const COLOUR_PRESETS: readonly ColourPreset[] = [
  { id: 'studio', labelKey: 'wf_preset_studio', background: [17, 21, 28], wave: [95, 179, 255], grid: [60, 68, 82], pitch: [255, 210, 74], specLow: [40, 20, 90], specHigh: [255, 140, 60] },
  { id: 'daylight', labelKey: 'wf_preset_daylight', background: [238, 244, 252], wave: [37, 99, 235], grid: [190, 200, 215], pitch: [220, 38, 38], specLow: [180, 200, 240], specHigh: [20, 40, 140] },
  { id: 'contrast', labelKey: 'wf_preset_contrast', background: [0, 0, 0], wave: [0, 255, 255], grid: [110, 110, 110], pitch: [255, 255, 0], specLow: [0, 60, 60], specHigh: [255, 255, 255] },
];

export const PRESET_KEY = 'wfp-color-preset';

export function readPreset(storage: KeyValueStorage): ColourPreset {
  const id = storage.getItem(PRESET_KEY);
  return COLOUR_PRESETS.find((p) => p.id === id) ?? COLOUR_PRESETS[0];
}

export function cyclePreset(storage: KeyValueStorage, current: ColourPreset): ColourPreset {
  const next = COLOUR_PRESETS[(COLOUR_PRESETS.findIndex((p) => p.id === current.id) + 1) % COLOUR_PRESETS.length];
  storage.setItem(PRESET_KEY, next.id);
  return next;
}

// The beat grid: off, then lines every 100, 250 or 500 ms.
export const GRID_STEPS = [0, 100, 250, 500] as const;
export const nextGridStep = (ms: number) => GRID_STEPS[(GRID_STEPS.indexOf(ms as (typeof GRID_STEPS)[number]) + 1) % GRID_STEPS.length];

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
  colour: Rgb;
}

export interface Scene {
  width: number;
  height: number;
  background: Rgb;
  rects: Rect[];
  lines: { points: number[]; colour: Rgb; width: number }[];
  // RGBA pixels of the whole view drawn over the background, or null.
  image: Uint8ClampedArray | null;
}

export interface SceneInput {
  view: View;
  peaks: Float32Array;
  msPerPeak: number;
  preset: ColourPreset;
  gridMs: number;
  pitch?: PitchContour | null;
  spectrogram?: Spectrogram | null;
}

// One bar per pixel column: the lowest and highest peak of the column's time.
function waveformRects(peaks: Float32Array, msPerPeak: number, v: View, colour: Rgb): Rect[] {
  const out: Rect[] = [];
  if (!(msPerPeak > 0) || peaks.length === 0) return out;
  const pairs = peaks.length / 2;
  const h = v.height;
  for (let x = 0; x < v.width; x++) {
    const a = Math.floor(((v.fromSec + x / v.pxPerSec) * 1000) / msPerPeak);
    const b = Math.max(a + 1, Math.floor(((v.fromSec + (x + 1) / v.pxPerSec) * 1000) / msPerPeak));
    if (a >= pairs) break;
    let lo = 0;
    let hi = 0;
    for (let j = Math.max(0, a); j < b && j < pairs; j++) {
      lo = Math.min(lo, peaks[2 * j]);
      hi = Math.max(hi, peaks[2 * j + 1]);
    }
    const y0 = Math.round(h / 2 - (hi * h) / 2);
    const y1 = Math.round(h / 2 - (lo * h) / 2);
    out.push({ x, y: y0, w: 1, h: Math.max(1, y1 - y0), colour });
  }
  return out;
}

function gridRects(v: View, stepMs: number, colour: Rgb): Rect[] {
  if (!(stepMs > 0)) return [];
  const out: Rect[] = [];
  const endSec = v.fromSec + v.width / v.pxPerSec;
  for (let k = Math.ceil((v.fromSec * 1000) / stepMs); k * stepMs <= endSec * 1000; k++) {
    const x = Math.round(((k * stepMs) / 1000 - v.fromSec) * v.pxPerSec);
    if (x >= 0 && x < v.width) out.push({ x, y: 0, w: 1, h: v.height, colour });
  }
  return out;
}

export function buildScene(o: SceneInput): Scene {
  const { view, preset } = o;
  return {
    width: view.width,
    height: view.height,
    background: preset.background,
    image: o.spectrogram ? spectrogramPixels(o.spectrogram, view, preset.specLow, preset.specHigh) : null,
    rects: [...gridRects(view, o.gridMs, preset.grid), ...waveformRects(o.peaks, o.msPerPeak, view, preset.wave)],
    lines: o.pitch ? pitchPolylines(o.pitch, view).map((points) => ({ points, colour: preset.pitch, width: 2 })) : [],
  };
}

const css = (c: Rgb) => `rgb(${c[0]},${c[1]},${c[2]})`;

// The 2D canvas renderer.
export function paint2d(ctx: CanvasRenderingContext2D, scene: Scene): void {
  ctx.fillStyle = css(scene.background);
  ctx.fillRect(0, 0, scene.width, scene.height);
  if (scene.image && scene.width > 0 && scene.height > 0) {
    const layer = document.createElement('canvas');
    layer.width = scene.width;
    layer.height = scene.height;
    const lctx = layer.getContext('2d');
    if (lctx) {
      lctx.putImageData(new ImageData(new Uint8ClampedArray(scene.image), scene.width, scene.height), 0, 0);
      ctx.drawImage(layer, 0, 0);
    }
  }
  for (const r of scene.rects) {
    ctx.fillStyle = css(r.colour);
    ctx.fillRect(r.x, r.y, r.w, r.h);
  }
  for (const l of scene.lines) {
    ctx.strokeStyle = css(l.colour);
    ctx.lineWidth = l.width;
    ctx.beginPath();
    for (let i = 0; i < l.points.length; i += 2) {
      if (i === 0) ctx.moveTo(l.points[0], l.points[1]);
      else ctx.lineTo(l.points[i], l.points[i + 1]);
    }
    ctx.stroke();
  }
}
