// Watch time: once a second the elapsed time counts while media plays, the page is visible and
// the learner did something within the last 5 minutes; a gap above 2 s means the page slept and
// counts nothing. The sum is sent at 60 s, when playback stops and when the page is hidden; a
// send that fails keeps the amount for the next one.

export const WATCH_BATCH_MS = 60000;
export const WATCH_IDLE_MS = 5 * 60000;
export const WATCH_MAX_STEP_MS = 2000;

export interface WatchClockDeps {
  now(): number;
  send(activeMs: number): Promise<boolean>;
}

export function createWatchClock(deps: WatchClockDeps) {
  let pending = 0;
  let lastTick: number | null = null;
  let lastActivity = Number.NEGATIVE_INFINITY;
  let sending = false;

  const flush = async () => {
    if (sending || pending <= 0) return;
    const amount = Math.round(pending);
    sending = true;
    pending -= amount;
    let ok = false;
    try {
      ok = await deps.send(amount);
    } catch {
      ok = false;
    }
    sending = false;
    if (!ok) pending += amount;
  };

  return {
    activity() {
      lastActivity = deps.now();
    },
    // Called once a second.
    tick(playing: boolean, visible: boolean) {
      const t = deps.now();
      const step = lastTick == null ? 0 : t - lastTick;
      lastTick = t;
      if (!playing || !visible || t - lastActivity > WATCH_IDLE_MS) return;
      if (step > 0 && step <= WATCH_MAX_STEP_MS) pending += step;
      if (pending >= WATCH_BATCH_MS) void flush();
    },
    flush,
    pending: () => pending,
  };
}
