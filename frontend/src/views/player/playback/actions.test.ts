import { afterEach, describe, expect, it } from 'vitest';
import { appStore } from '../../../store';
import { playRange } from './actions';

// A media element that plays when told and answers whatever reading the test gives it.
function fakeMedia(duration: number) {
  const listeners = new Set<() => void>();
  const el = {
    currentTime: 0,
    duration,
    paused: true,
    play: () => {
      el.paused = false;
      return Promise.resolve();
    },
    pause: () => {
      el.paused = true;
    },
    addEventListener: (_: string, f: () => void) => listeners.add(f),
    removeEventListener: (_: string, f: () => void) => listeners.delete(f),
    // The element's clock moves on with `reading`.
    tick: (reading: number) => {
      el.currentTime = reading;
      for (const f of [...listeners]) f();
    },
  };
  return el;
}

describe('a line replay', () => {
  afterEach(() => appStore.getState().setVideoEl(null));

  it('goes on through readings that are not true and stops at the line’s end', () => {
    const el = fakeMedia(12);
    appStore.getState().setVideoEl(el as unknown as HTMLVideoElement);
    playRange(4, 6);
    expect(el.currentTime).toBe(4);
    for (const reading of [4.5, 6659894385.118276, NaN, 5.2]) {
      el.tick(reading);
      expect(el.paused, `after ${reading}`).toBe(false);
      expect(appStore.getState().segmentReplayActive).toBe(true);
    }
    el.tick(6.01);
    expect(el.paused).toBe(true);
    expect(appStore.getState().segmentReplayActive).toBe(false);
  });
});
