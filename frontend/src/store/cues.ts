// Cue lookups over a list ordered by start time, by bisection.
export interface TimedCue {
  start_time: number;
  end_time: number;
}

// The index of the last cue whose start is at or before `t`, or -1.
function lastStartingBy(cues: readonly TimedCue[], t: number): number {
  let lo = 0;
  let hi = cues.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (cues[mid].start_time <= t) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// A small look-ahead so that a time a few milliseconds before a cue's start counts as that cue.
const LOOKAHEAD = 0.05;

export function cueAt(cues: readonly TimedCue[], t: number): number {
  const i = lastStartingBy(cues, t);
  return i >= 0 && t < cues[i].end_time ? i : -1;
}

export function nextCue(cues: readonly TimedCue[], t: number): number {
  const next = lastStartingBy(cues, t + LOOKAHEAD) + 1;
  return next < cues.length ? next : -1;
}

export function previousCue(cues: readonly TimedCue[], t: number): number {
  const i = lastStartingBy(cues, t + LOOKAHEAD);
  if (i < 0) return -1;
  return t - cues[i].start_time > 1 ? i : i - 1;
}
