// The media settings rules: section start times, lengths up to the next section, and the pasted
// chapter list.
import { describe, expect, it } from 'vitest';
import { parseChapterList, parseSectionTime, sectionLengths } from './rules';

describe('section times', () => {
  it.each([
    ['1:23', 83_000],
    ['01:23', 83_000],
    ['99:59', 5_999_000],
    ['1:02:03', 3_723_000],
    ['100:00:00', 360_000_000],
    [' 0:05 ', 5_000],
    ['1:60', null],
    ['1:60:00', null],
    ['123', null],
    ['1:2', null],
    ['1000:00:00', null],
    ['1:23.5', null],
  ])('%j → %s', (raw, want) => expect(parseSectionTime(raw)).toBe(want));

  it('each section runs to the next one, the last to the end', () => {
    expect(sectionLengths([{ startMs: 60_000, title: 'b' }, { startMs: 0, title: 'a' }], 90_000)).toEqual([60_000, 30_000]);
    expect(sectionLengths([{ startMs: 0, title: 'a' }], null)).toEqual([null]);
  });
});

describe('pasted chapter lists', () => {
  it('reads numbers, separators and titles; skips what has no time or title; sorts by start', () => {
    const r = parseChapterList(['', '2) 1:30 – Middle', '1. 0:00 Intro', '3:00:00|Far', 'no time here', '4:00', '12:00 : Last'].join('\n'), 3_600_000);
    expect(r.entries).toEqual([
      { startMs: 0, title: 'Intro' },
      { startMs: 90_000, title: 'Middle' },
      { startMs: 720_000, title: 'Last' },
    ]);
    expect(r.skipped).toBe(3);
    expect(r.duplicates).toEqual([]);
  });

  it('lists repeated starts and counts entries past the end', () => {
    const r = parseChapterList('0:10 A\n0:10 B\n5:00 C', 120_000);
    expect(r.duplicates).toEqual(['0:10']);
    expect(r.pastEnd).toBe(1);
  });
});
