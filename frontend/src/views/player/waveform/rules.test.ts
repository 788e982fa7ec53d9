import { describe, expect, it } from 'vitest';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import {
  autoFixOverlaps,
  autoTrim,
  cueIssues,
  moveEdge,
  nudgeStep,
  viewWindow,
  zoomTarget,
} from './rules';

const cue = (id: number, start: number, end: number, text = `line ${id}`): Cue => cueLine(id, start, end, text);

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

describe('waveform zoom target', () => {
  it.each([
    [2, 512, 32, 88],
    [1, 512, 32, 177],
    [2, 32, 32, null],
    [0.25, 512, 32, null],
    [2, 2048, 128, 128],
  ])('zoom %d with %d loaded (min %d) asks %s', (zoom, loaded, min, want) => expect(zoomTarget(zoom, loaded, min)).toBe(want));
});

describe('the stretch the panel shows', () => {
  it.each([
    ['the start, while the playhead is less than half a view in', 3, 1, 900, { fromSec: 0, span: 10, pxPerSec: 90 }],
    ['the playhead in the middle further on', 20, 1, 900, { fromSec: 15, span: 10, pxPerSec: 90 }],
    ['half the seconds at 2×', 20, 2, 900, { fromSec: 17.5, span: 5, pxPerSec: 180 }],
  ])('%s', (_what, playhead, zoom, width, want) => expect(viewWindow(playhead, zoom, width)).toEqual(want));
});
