import { describe, expect, it } from 'vitest';
import { cueAt } from '../../store/cues';
import type { Cue } from '../../store/types';
import {
  autoFixOverlaps,
  autoPauseStep,
  autoTrim,
  checkClip,
  clipFileName,
  clipKind,
  compositeScore,
  cueIssues,
  loopStep,
  mediaKeyTarget,
  moveEdge,
  newAutoPauseState,
  nudgeStep,
  parseTimeEntry,
  scoreLabel,
  zoomTarget,
} from './rules';

const cue = (id: number, start: number, end: number, text = `line ${id}`): Cue => ({ id, start_time: start, end_time: end, text });

describe('composite score', () => {
  it.each([
    [{ accuracy: 80, pitch: 60 }, { score: 71, kind: 'full' }],
    [{ pitch: 60 }, { score: 60, kind: 'partial' }],
    [{ pitch: 70, timing: 40 }, { score: 60, kind: 'partial' }],
    [{ accuracy: 150, fluency: -20 }, { score: Math.round((100 * 0.25) / 0.4), kind: 'full' }],
    [{ accuracy: 'high', melody: 90, pitch: null }, null],
    [{}, null],
  ])('%j gives %j', (parts, want) => {
    expect(compositeScore(parts as Record<string, unknown>)).toEqual(want);
  });

  it.each([
    [90, 'excellent'],
    [89, 'good'],
    [75, 'good'],
    [71, 'fair'],
    [60, 'fair'],
    [59, 'poor'],
  ])('%d is %s', (score, label) => expect(scoreLabel(score)).toBe(label));
});

describe('time entry', () => {
  it.each([
    ['01:23.456', 83456],
    ['1:23', 83000],
    ['1:02:03', 3723000],
    ['83.5', 83500],
    ['5000ms', 5000],
    ['12s', 12000],
    ['1m23s', 83000],
    ['2m', 120000],
    ['1m5', 65000],
    ['0.0004', 0],
    [' 7 ', 7000],
  ])('%s reads as %d ms', (text, ms) => expect(parseTimeEntry(text)).toBe(ms));

  it.each(['', 'abc', '1:2', '1:75', '-3', '1::2', '5 min'])('%j is refused', (text) => expect(parseTimeEntry(text)).toBeNull());
});

describe('clip export', () => {
  it.each([
    [0, 90000, { ok: true }],
    [0, 90001, { ok: false, key: 'clip_err_long', dur: '1:30.001' }],
    [1000, 1199, { ok: false, key: 'clip_err_short' }],
    [1000, 1200, { ok: true }],
    [5000, 4000, { ok: false, key: 'clip_err_short' }],
  ])('%d..%d', (s, e, want) => expect(checkClip(s, e)).toEqual(want));

  it('writes video for video containers and audio otherwise, named after the start', () => {
    expect(clipKind('/m/a.MKV')).toEqual({ asVideo: true, ext: 'mp4' });
    expect(clipKind('/m/a.ts')).toEqual({ asVideo: true, ext: 'mp4' });
    expect(clipKind('/m/a.wav')).toEqual({ asVideo: false, ext: 'mp3' });
    expect(clipFileName(83456, 'mp4')).toBe('clip_1-23-456.mp4');
    expect(clipFileName(3723000, 'mp3')).toBe('clip_1-02-03.mp3');
  });
});

describe('cue edges', () => {
  const frame = nudgeStep(30, false, false);

  it('two frames off the end of a 250 ms cue stop at 200 ms', () => {
    let c = { id: 1, startMs: 1000, endMs: 1250 };
    c = moveEdge(c, 'end', -frame, 10000);
    c = moveEdge(c, 'end', -frame, 10000);
    expect(c.endMs - c.startMs).toBe(200);
  });

  it.each([
    ['start', -500, { startMs: 0, endMs: 1000 }],
    ['start', 900, { startMs: 800, endMs: 1000 }],
    ['end', 5000, { startMs: 100, endMs: 1500 }],
    ['end', -5000, { startMs: 100, endMs: 300 }],
  ] as const)('%s by %d stays inside the media and 200 ms long', (edge, delta, want) => {
    expect(moveEdge({ id: 1, startMs: 100, endMs: 1000 }, edge, delta, 1500)).toMatchObject(want);
  });

  it('steps a frame, ten frames with Shift and a millisecond with Alt', () => {
    expect(nudgeStep(25, false, false)).toBe(40);
    expect(nudgeStep(25, true, false)).toBe(400);
    expect(nudgeStep(25, true, true)).toBe(1);
    expect(nudgeStep(0, false, false)).toBeCloseTo(33.333, 2);
  });
});

describe('cue issues', () => {
  it('names short, long, fast, overlapping and unsure cues', () => {
    const cues = [
      cue(1, 0, 0.15),
      cue(2, 1, 10),
      cue(3, 11, 13, Array.from({ length: 10 }, (_, i) => `w${i}`).join(' ')),
      cue(4, 12.5, 14),
      cue(5, 20, 21, 'a quiet word'),
    ];
    const issues = cueIssues(cues, [{ word: 'quiet', start: 20.2, end: 20.4, confidence: 0.31 }]);
    expect(issues.map((i) => [i.cueId, i.key, i.vars])).toEqual([
      [1, 'wf_issue_short', { ms: 150 }],
      [2, 'wf_issue_long', { s: '9.0' }],
      [3, 'wf_issue_fast', { wpm: 300 }],
      [4, 'wf_issue_overlap', { ms: 500 }],
      [5, 'wf_issue_confidence', { word: 'quiet', pct: 31 }],
    ]);
  });
});

describe('auto-fix overlap', () => {
  it.each([
    ['moves the later start when the later cue keeps 200 ms', [{ id: 1, startMs: 0, endMs: 1000 }, { id: 2, startMs: 800, endMs: 2000 }], [{ id: 2, startMs: 1000, endMs: 2000 }]],
    ['splits at the overlap midpoint otherwise', [{ id: 1, startMs: 0, endMs: 1000 }, { id: 2, startMs: 700, endMs: 1100 }], [{ id: 1, startMs: 0, endMs: 850 }, { id: 2, startMs: 850, endMs: 1100 }]],
    ['leaves a pair that cannot keep 200 ms each', [{ id: 1, startMs: 0, endMs: 1000 }, { id: 2, startMs: 100, endMs: 350 }], []],
    ['rounds a half millisecond up', [{ id: 1, startMs: 0, endMs: 1000 }, { id: 2, startMs: 701, endMs: 1100 }], [{ id: 1, startMs: 0, endMs: 851 }, { id: 2, startMs: 851, endMs: 1100 }]],
  ])('%s', (_name, input, want) => {
    expect(autoFixOverlaps(input)).toEqual(want);
  });

  it('judges each pair with the earlier pairs already changed', () => {
    const out = autoFixOverlaps([
      { id: 1, startMs: 0, endMs: 1000 },
      { id: 2, startMs: 900, endMs: 1500 },
      { id: 3, startMs: 1400, endMs: 3000 },
    ]);
    expect(out).toEqual([
      { id: 2, startMs: 1000, endMs: 1500 },
      { id: 3, startMs: 1500, endMs: 3000 },
    ]);
  });
});

describe('auto-trim', () => {
  // 10 ms a peak: silence, speech from 300 to 700 ms, silence.
  const peaks = new Float32Array(200);
  for (let i = 30; i < 70; i++) {
    peaks[2 * i] = -0.8;
    peaks[2 * i + 1] = 0.8;
  }
  peaks[2 * 29 + 1] = 0.1; // a quiet lead-in: below 0.12 p, above 0.045 p, so it widens the bound
  it('trims to the speech plus 30 ms, widened over quiet neighbours', () => {
    expect(autoTrim({ id: 1, startMs: 0, endMs: 1000 }, peaks, 10)).toEqual({ id: 1, startMs: 260, endMs: 730 });
  });
  it.each([
    ['fewer than 4 peaks', { id: 1, startMs: 300, endMs: 330 }],
    ['all silence', { id: 1, startMs: 800, endMs: 1000 }],
    ['a result under 200 ms', { id: 1, startMs: 600, endMs: 900 }],
  ])('leaves %s unchanged', (_n, c) => expect(autoTrim(c, peaks, 10)).toBeNull());
});

describe('auto-pause engine', () => {
  const cues = [cue(1, 0, 1), cue(2, 1, 2), cue(3, 3, 4)];
  const run = (times: number[], o: { latency?: number; stopsOn?: (c: Cue) => boolean } = {}) => {
    const st = newAutoPauseState();
    return times.filter((t) =>
      autoPauseStep(st, { cues, t, cueIndexAt: (x) => cueAt(cues, x), latency: o.latency ?? 0, stopsOn: o.stopsOn }),
    );
  };

  it('pauses once at the end of each cue, also between touching cues', () => {
    expect(run([0.2, 0.9, 1.0, 1.01, 1.5, 2.0, 2.01, 2.5, 3.1, 4.0, 4.1])).toEqual([1.0, 2.0, 4.0]);
  });
  it('waits for the output latency but never into the next cue', () => {
    expect(run([3.5, 4.0, 4.1, 4.2], { latency: 0.15 })).toEqual([4.2]);
    expect(run([1.5, 2.0, 2.3, 2.96], { latency: 2 })).toEqual([2.96]);
  });
  it('treats a jump as a seek and does not pause for it', () => {
    expect(run([0.5, 3.2, 3.3])).toEqual([]);
    expect(run([3.5, 0.5, 0.9, 1.0])).toEqual([1.0]);
  });
  it('with hidden lines stops only on them', () => {
    expect(run([0.5, 1.0, 1.5, 2.0], { stopsOn: (c) => c.id === 2 })).toEqual([2.0]);
  });
});

describe('loop engine', () => {
  it.each([
    [1.9, cue(1, 1, 2), null, { kind: 'none' }],
    [2.0, cue(1, 1, 2), null, { kind: 'jump', to: 1 }],
    [5.0, cue(1, 1, 2), { start: 4, end: 5 }, { kind: 'jump', to: 4 }],
    [2.0, cue(1, 1, 2), { start: 0, end: 5 }, { kind: 'none' }],
    [1.0, cue(1, 1, 1), null, { kind: 'cancel' }],
    [9.0, null, null, { kind: 'none' }],
  ])('at %d', (t, looped, range, want) => expect(loopStep(t, looped, range)).toEqual(want));
});

describe('media keys', () => {
  const cues = [cue(1, 1, 2), cue(2, 5, 6)];
  const target = (action: string, seconds: number | undefined, now: number) =>
    mediaKeyTarget(action, seconds, now, cues, (t) => (t < 5 ? 1 : -1), (t) => (t > 5 ? 0 : -1));
  it.each([
    ['seek_by', -10, 3, 0],
    ['seek_by', 4, 3, 7],
    ['set_position', -2, 3, 0],
    ['set_position', 12.5, 3, 12.5],
    ['next', undefined, 3, 5],
    ['previous', undefined, 5.5, 1],
    ['next', undefined, 5.5, null],
    ['toggle', undefined, 3, null],
  ])('%s %s at %d goes to %s', (action, secs, now, want) => expect(target(action, secs, now)).toBe(want));
});

describe('waveform zoom target', () => {
  it.each([
    [2, 512, 32, 88],
    [1, 512, 32, 177],
    [2, 32, 32, null],
    [0.25, 512, 32, null],
    [2, 2048, 128, 128],
  ])('zoom %d with %d loaded (min %d) asks %s', (zoom, loaded, min, want) => expect(zoomTarget(zoom, loaded, min)).toBe(want));
});
