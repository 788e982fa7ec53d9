import { describe, expect, it, vi } from 'vitest';
import { createZoomLoader, decodePeaks, decodePitch, decodeSpectrogram, miniWaveform } from './payloads';

function peaksBuffer(durationMs: number, spp: number, base: number, pairs: number[][]) {
  const buf = new ArrayBuffer(24 + pairs.length * 8);
  const v = new DataView(buf);
  v.setBigUint64(0, BigInt(durationMs), true);
  v.setUint32(8, spp, true);
  v.setUint32(12, base, true);
  v.setUint32(16, pairs.length, true);
  pairs.flat().forEach((x, i) => v.setFloat32(24 + 4 * i, x, true));
  return buf;
}

describe('byte answers', () => {
  it('reads the waveform header and its min/max pairs', () => {
    const p = decodePeaks(peaksBuffer(600000, 512, 32, [[-0.5, 0.5], [-1, 0.25]]));
    expect(p).toMatchObject({ durationMs: 600000, samplesPerPeak: 512, baseSamplesPerPeak: 32 });
    expect([...p.data]).toEqual([-0.5, 0.5, -1, 0.25]);
  });

  it('refuses payloads shorter than their header', () => {
    expect(() => decodePitch(new ArrayBuffer(15))).toThrow('pitch payload too small: 15 bytes');
    expect(() => decodeSpectrogram(new ArrayBuffer(19))).toThrow('spectrogram payload too small: 19 bytes');
    expect(() => decodePeaks(new ArrayBuffer(3))).toThrow('waveform payload too small: 3 bytes');
  });

  it('reads no more values than the payload holds', () => {
    const buf = new ArrayBuffer(16 + 8);
    const v = new DataView(buf);
    v.setFloat32(0, 10, true);
    v.setUint32(12, 1000, true);
    v.setFloat32(16, -1, true);
    v.setFloat32(20, 3.5, true);
    const p = decodePitch(buf);
    expect(p.frameMs).toBe(10);
    expect([...p.values]).toEqual([-1, 3.5]);
    const s = new ArrayBuffer(22);
    new DataView(s).setUint32(16, 999, true);
    expect(decodeSpectrogram(s).data.length).toBe(2);
  });

  it('the seek bar miniature has at least 40 values and is smoothed', () => {
    const peaks = new Float32Array(200);
    peaks[2 * 50 + 1] = 1;
    const m = miniWaveform(peaks, 60);
    expect(m.length).toBe(40);
    expect(Math.max(...m)).toBeCloseTo(3 / 9);
  });
});

describe('waveform zoom requests', () => {
  const setup = (videoId = 1) => {
    vi.useFakeTimers();
    let current: number | null = videoId;
    const invoke = vi.fn().mockResolvedValue(peaksBuffer(600000, 32, 32, [[-1, 1]]));
    const onPeaks = vi.fn();
    const loader = createZoomLoader({ invoke, currentVideoId: () => current, onPeaks });
    return { invoke, onPeaks, loader, switchTo: (id: number | null) => (current = id) };
  };

  it('asks 88 samples a peak for zoom 2 on a long item, 120 ms after the zoom settles', async () => {
    const { invoke, onPeaks, loader } = setup();
    loader.zoomed({ videoId: 1, videoPath: '/m/long.wav', zoom: 1, loadedSpp: 512, minSpp: 32 });
    vi.advanceTimersByTime(60);
    loader.zoomed({ videoId: 1, videoPath: '/m/long.wav', zoom: 2, loadedSpp: 512, minSpp: 32 });
    vi.advanceTimersByTime(119);
    expect(invoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(invoke.mock.calls).toEqual([['get_waveform_zoom', { videoId: 1, videoPath: '/m/long.wav', targetSamplesPerPeak: 88 }]]);
    expect(onPeaks).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
  });

  it('asks nothing when the overview is already at the finest level', async () => {
    const { invoke, loader } = setup();
    loader.zoomed({ videoId: 1, videoPath: '/m/short.wav', zoom: 2, loadedSpp: 32, minSpp: 32 });
    await vi.advanceTimersByTimeAsync(500);
    expect(invoke).not.toHaveBeenCalled();
    vi.useRealTimers();
  });

  it('drops an answer that arrives after another item was opened', async () => {
    const { invoke, onPeaks, loader, switchTo } = setup();
    let answer!: (b: ArrayBuffer) => void;
    invoke.mockReturnValueOnce(new Promise((r) => (answer = r)));
    loader.zoomed({ videoId: 1, videoPath: '/m/long.wav', zoom: 2, loadedSpp: 512, minSpp: 32 });
    await vi.advanceTimersByTimeAsync(120);
    switchTo(2);
    answer(peaksBuffer(1, 32, 32, [[0, 1]]));
    await vi.advanceTimersByTimeAsync(0);
    expect(onPeaks).not.toHaveBeenCalled();
    vi.useRealTimers();
  });
});
