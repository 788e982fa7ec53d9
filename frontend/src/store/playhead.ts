// The media element's playhead as the page acts on it. For a moment around a seek or a pause the
// web view's pipeline can answer a reading that is not true (a position far past the end, as if
// nanoseconds were read as seconds). Every reader of the playhead goes through here, so such a
// reading moves no cue, no clock, no loop and no replay.

export interface PlayheadSource {
  currentTime: number;
  duration: number;
}

// Whether a reading can be acted on: a finite number, not below 0 and, once the duration is
// known, not past it.
export function isTrueReading(t: number, duration: number): boolean {
  if (!Number.isFinite(t) || t < 0) return false;
  return !(Number.isFinite(duration) && t > duration);
}

// The element's reading when it is true, else null.
export function trueReading(el: PlayheadSource): number | null {
  const t = el.currentTime;
  return isTrueReading(t, el.duration) ? t : null;
}

// The element's reading when it is true, else `fallback` (the last true one the page kept).
export function playheadOf(el: PlayheadSource | null | undefined, fallback: number): number {
  return (el && trueReading(el)) ?? fallback;
}
