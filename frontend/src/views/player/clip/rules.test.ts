import { describe, expect, it } from 'vitest';
import {
  checkClip,
  clipFileName,
  clipKind,
  parseTimeEntry,
} from './rules';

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
