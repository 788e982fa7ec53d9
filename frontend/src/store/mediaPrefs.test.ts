import { describe, expect, it } from 'vitest';
import { readMediaPrefs, resumePosition, saveResumePosition, writeMediaPrefs } from './mediaPrefs';
import { memoryStorage } from '../test/fakes';

describe('resumePosition', () => {
  it.each([
    [NaN, 100, 0],
    ['12', 100, 0],
    [5, 100, 0],
    [5.01, 100, 5.01],
    [94.9, 100, 94.9],
    [95, 100, 0],
    [50, NaN, 50], // unknown duration: only the start rule applies
    [Infinity, 100, 0],
  ])('position %s of %s -> %s', (p, d, want) => expect(resumePosition(p, d)).toBe(want));
});

describe('media preferences', () => {
  it('merges fields and saves the resume position only for an element with data', () => {
    const storage = memoryStorage();
    writeMediaPrefs(storage, '/m/a.mp4', { speed: 0.85 });
    expect(saveResumePosition(storage, { readyState: 0, ended: false, currentTime: 40 }, '/m/a.mp4')).toBe(false);
    expect(saveResumePosition(storage, { readyState: 1, ended: false, currentTime: 40 }, null)).toBe(false);
    expect(saveResumePosition(storage, { readyState: 4, ended: false, currentTime: 40 }, '/m/a.mp4', () => 1234)).toBe(true);
    expect(readMediaPrefs(storage, '/m/a.mp4')).toEqual({ speed: 0.85, positionSecs: 40, updatedAt: 1234 });
    expect(saveResumePosition(storage, { readyState: 4, ended: false, currentTime: 6659894385, duration: 60 }, '/m/a.mp4', () => 2000)).toBe(false);
    expect(readMediaPrefs(storage, '/m/a.mp4')).toEqual({ speed: 0.85, positionSecs: 40, updatedAt: 1234 });
    saveResumePosition(storage, { readyState: 4, ended: true, currentTime: 99 }, '/m/a.mp4', () => 5);
    expect(readMediaPrefs(storage, '/m/a.mp4').positionSecs).toBe(0);
  });

  it('reads a damaged record as empty', () => {
    const storage = memoryStorage({ 'media-prefs:/x': '{oops', 'media-prefs:/y': '[1]' });
    expect(readMediaPrefs(storage, '/x')).toEqual({});
    expect(readMediaPrefs(storage, '/y')).toEqual({});
  });
});
