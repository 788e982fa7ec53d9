import { describe, expect, it } from 'vitest';
import { pitchPolylines, spectrogramPixels } from './pitchDraw';
import { buildScene, COLOUR_PRESETS, cyclePreset, nextGridStep, readPreset, type Scene } from './waveformDraw';
import { sceneTriangles } from './waveformGl';

// What the 2D canvas fills: each rectangle's pixels.
function raster2d(scene: Scene): string[] {
  const px = Array.from({ length: scene.width * scene.height }, () => scene.background.join());
  for (const r of scene.rects)
    for (let y = r.y; y < r.y + r.h; y++)
      for (let x = r.x; x < r.x + r.w; x++) if (x >= 0 && y >= 0 && x < scene.width && y < scene.height) px[y * scene.width + x] = r.colour.join();
  return px;
}

// What WebGL fills: the pixels whose centre lies inside a triangle (top-left rule is not needed:
// the rectangles' edges sit on whole pixels, so no centre falls on an edge).
function rasterGl(scene: Scene): string[] {
  const px = Array.from({ length: scene.width * scene.height }, () => scene.background.join());
  const t = sceneTriangles(scene);
  const side = (ax: number, ay: number, bx: number, by: number, x: number, y: number) => (bx - ax) * (y - ay) - (by - ay) * (x - ax);
  for (let i = 0; i < t.positions.length; i += 6) {
    const [ax, ay, bx, by, cx, cy] = t.positions.subarray(i, i + 6);
    const k = (i / 2) * 3;
    const colour = [0, 1, 2].map((j) => Math.round(t.colours[k + j] * 255)).join();
    for (let y = 0; y < scene.height; y++)
      for (let x = 0; x < scene.width; x++) {
        const [qx, qy] = [x + 0.5, y + 0.5];
        const s1 = side(ax, ay, bx, by, qx, qy);
        const s2 = side(bx, by, cx, cy, qx, qy);
        const s3 = side(cx, cy, ax, ay, qx, qy);
        if ((s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0)) px[y * scene.width + x] = colour;
      }
  }
  return px;
}

const view = { fromSec: 0.5, pxPerSec: 20, width: 24, height: 16 };

describe('the waveform scene', () => {
  // 50 ms per peak; a loud stretch in the middle.
  const peaks = new Float32Array(Array.from({ length: 40 }, (_, i) => (i > 15 && i < 25 ? [-0.8, 0.6] : [-0.1, 0.05])).flat());

  it.each([
    ['no grid', 0],
    ['a 250 ms grid', 250],
  ])('WebGL and the 2D canvas give the same picture (%s)', (_n, gridMs) => {
    const scene = buildScene({ view, peaks, msPerPeak: 50, preset: COLOUR_PRESETS[0], gridMs });
    expect(rasterGl(scene)).toEqual(raster2d(scene));
    // The loud stretch (0.8-1.25 s) is taller than the rest.
    const bar = (x: number) => scene.rects.find((r) => r.x === x && r.colour === COLOUR_PRESETS[0].wave)!.h;
    expect(bar(10)).toBeGreaterThan(bar(2) * 3);
  });

  it('draws grid lines on every step inside the view', () => {
    const scene = buildScene({ view, peaks: new Float32Array(0), msPerPeak: 50, preset: COLOUR_PRESETS[1], gridMs: 250 });
    expect(scene.rects.map((r) => r.x)).toEqual([0, 5, 10, 15, 20]);
    expect(scene.background).toEqual(COLOUR_PRESETS[1].background);
  });

  it('a pitch line becomes quads that cover the segment', () => {
    const scene: Scene = { width: 10, height: 10, background: [0, 0, 0], rects: [], image: null, lines: [{ points: [1, 5, 9, 5], colour: [255, 0, 0], width: 2 }] };
    const px = rasterGl(scene);
    expect(px[5 * 10 + 5]).toBe('255,0,0');
    expect(px[4 * 10 + 5]).toBe('255,0,0');
    expect(px[2 * 10 + 5]).toBe('0,0,0');
  });
});

describe('pitch and spectrogram layers', () => {
  const contour = (values: number[]) => ({ frameMs: 100, minSemitone: 0, maxSemitone: 10, values: new Float32Array(values) });
  const v = { fromSec: 0, pxPerSec: 10, width: 100, height: 24 };

  it.each([
    // voiced frames join when at most 3 indices apart
    [[1, 2, -1, -1, 3, -1, -1, -1, -1, 4, 5], [[0, 1, 4]], [9, 10]],
    [[-1, 5, -1, -1, -1, -1, 5, -1], [], []],
    [[10, 0], [[0, 1]], []],
  ])('%j', (values, joined, second) => {
    const lines = pitchPolylines(contour(values), v);
    const frames = lines.map((l) => l.filter((_, i) => i % 2 === 0).map((x) => x));
    expect(frames[0] ?? []).toEqual(joined[0] ?? []);
    expect(frames[1] ?? []).toEqual(second);
  });

  it('puts high semitones near the top and the lowest band at the bottom', () => {
    const [line] = pitchPolylines(contour([10, 0]), v);
    expect(line[1]).toBe(2);
    expect(line[3]).toBe(22);
    const spec = { frameMs: 100, bins: 2, frames: 2, maxHz: 8000, data: new Uint8Array([255, 0, 0, 128]) };
    const px = spectrogramPixels(spec, { fromSec: 0, pxPerSec: 10, width: 2, height: 2 }, [0, 0, 0], [255, 255, 255]);
    const alpha = (x: number, y: number) => px[(y * 2 + x) * 4 + 3];
    // frame 0: band 0 (bottom) loud, band 1 silent; frame 1 (x=1): band 1 (top) at half.
    expect([alpha(0, 1), alpha(0, 0), alpha(1, 0), alpha(1, 1)]).toEqual([255, 0, 168, 0]);
  });
});

describe('colour presets and the beat grid', () => {
  it('cycles the presets, stores the choice and reads an unknown value as the first', () => {
    const m = new Map<string, string>();
    const storage = { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, x: string) => void m.set(k, x), removeItem: () => {} };
    let p = readPreset(storage);
    expect(p.id).toBe('studio');
    p = cyclePreset(storage, p);
    expect(m.get('wfp-color-preset')).toBe('daylight');
    expect(readPreset(storage).id).toBe('daylight');
    expect(cyclePreset(storage, cyclePreset(storage, p)).id).toBe('studio');
    m.set('wfp-color-preset', 'neon');
    expect(readPreset(storage).id).toBe('studio');
  });

  it('steps off → 100 → 250 → 500 → off', () => {
    expect([0, 100, 250, 500, 42].map(nextGridStep)).toEqual([100, 250, 500, 0, 0]);
  });
});
