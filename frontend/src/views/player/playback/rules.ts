// The playback's pure rules: the volume, where a media key moves the playhead, and the engines
// run on every frame (pausing at each cue's end, looping a cue or an A/B range).
import type { Cue } from '../../../store/types';

export const clampVolume = (v: number) => Math.min(1, Math.max(0, Math.round(v * 100) / 100));

// Where a "media-key" event moves the playhead, or null when it does not seek.
export function mediaKeyTarget(
  action: string,
  seconds: number | undefined,
  now: number,
  cues: readonly Pick<Cue, 'start_time' | 'end_time'>[],
  next: (t: number) => number,
  prev: (t: number) => number,
): number | null {
  const secs = typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 0;
  switch (action) {
    case 'set_position':
      return Math.max(0, secs);
    case 'seek_by':
      return Math.max(0, now + secs);
    case 'next': {
      const i = next(now);
      return i >= 0 ? cues[i].start_time : null;
    }
    case 'previous': {
      const i = prev(now);
      return i >= 0 ? cues[i].start_time : null;
    }
    default:
      return null;
  }
}

export interface AutoPauseState {
  // The cue being played, the cue already paused at, and the time seen on the last frame.
  playedId: number | null;
  handledId: number | null;
  lastT: number | null;
}

export const newAutoPauseState = (): AutoPauseState => ({ playedId: null, handledId: null, lastT: null });

export interface AutoPauseInput {
  cues: readonly Cue[];
  t: number;
  cueIndexAt(t: number): number;
  latency: number;
  // With hidden lines or speakers, only those stop.
  stopsOn?: (c: Cue) => boolean;
}

// Answers true on the frame where the player must pause: the playhead reached the played cue's
// end plus a grace time (the output latency, but never into the next cue). Each cue pauses once;
// a jump of the playhead counts as a seek and restarts the tracker without pausing.
export function autoPauseStep(st: AutoPauseState, o: AutoPauseInput): boolean {
  const { cues, t } = o;
  const under = () => {
    const i = o.cueIndexAt(t);
    return i >= 0 ? cues[i].id : null;
  };
  const last = st.lastT;
  st.lastT = t;
  if (last != null && (t < last - 0.02 || t > last + 1.5)) {
    st.playedId = under();
    st.handledId = null;
    return false;
  }
  const k = st.playedId != null ? cues.findIndex((c) => c.id === st.playedId) : -1;
  if (k < 0) {
    st.playedId = under();
    return false;
  }
  const cue = cues[k];
  const latency = Math.max(0, o.latency || 0);
  const next = cues[k + 1];
  const grace = next ? Math.max(0, Math.min(latency, next.start_time - cue.end_time - 0.05)) : latency;
  if (t < cue.end_time + grace) return false;
  st.playedId = under();
  if (st.handledId === cue.id) return false;
  st.handledId = cue.id;
  if (o.stopsOn && !o.stopsOn(cue)) return false;
  return true;
}

export type LoopOutcome = { kind: 'none' } | { kind: 'jump'; to: number } | { kind: 'cancel' };

// The A/B range when set, else the repeated cue: at its end the playhead goes back to its start.
// A cue whose end is not after its start ends the loop.
export function loopStep(
  t: number,
  looped: Pick<Cue, 'start_time' | 'end_time'> | null | undefined,
  range: { start: number; end: number } | null,
): LoopOutcome {
  if (range) return t >= range.end ? { kind: 'jump', to: range.start } : { kind: 'none' };
  if (!looped) return { kind: 'none' };
  if (!(looped.end_time > looped.start_time)) return { kind: 'cancel' };
  return t >= looped.end_time ? { kind: 'jump', to: looped.start_time } : { kind: 'none' };
}
