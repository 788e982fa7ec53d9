import { describe, expect, it, vi } from 'vitest';
import { createWatchClock } from './watchTime';

describe('watch time', () => {
  const setup = (answers: boolean[] = []) => {
    let t = 0;
    const send = vi.fn(async () => answers.shift() ?? true);
    const clock = createWatchClock({ now: () => t, send });
    return { clock, send, at: (ms: number) => (t = ms) };
  };

  it('counts playing, visible, recently active seconds and sends at 60 s', async () => {
    const { clock, send, at } = setup();
    clock.activity();
    for (let ms = 0; ms <= 60000; ms += 1000) {
      at(ms);
      clock.tick(true, true);
    }
    await Promise.resolve();
    expect(send).toHaveBeenCalledWith(60000);
    expect(clock.pending()).toBe(0);
  });

  it.each([
    ['paused', false, true, 1000],
    ['hidden', true, false, 1000],
    ['after a sleep of the page', true, true, 2001],
  ])('counts nothing while %s', (_n, playing, visible, step) => {
    const { clock, at } = setup();
    clock.activity();
    clock.tick(true, true);
    at(step);
    clock.tick(playing, visible);
    expect(clock.pending()).toBe(0);
  });

  it('stops counting 5 minutes after the last activity', () => {
    const { clock, at } = setup();
    clock.activity();
    at(300000);
    clock.tick(true, true);
    at(301000);
    clock.tick(true, true);
    expect(clock.pending()).toBe(0);
  });

  it('keeps the amount when a send fails and sends it with the next', async () => {
    const { clock, send, at } = setup([false, true]);
    clock.activity();
    clock.tick(true, true);
    at(1500);
    clock.tick(true, true);
    await clock.flush();
    expect(clock.pending()).toBe(1500);
    at(2500);
    clock.tick(true, true);
    await clock.flush();
    expect(send.mock.calls).toEqual([[1500], [2500]]);
    expect(clock.pending()).toBe(0);
  });
});
