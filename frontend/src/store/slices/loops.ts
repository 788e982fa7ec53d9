// The cue loop, the A-B range, repeat and auto-pause, and the speed ladder.
import type { SliceCreator } from './context';

export const SPEED_LADDER = [0.7, 0.85, 1] as const;

export interface LoopSlice {
  loopSubtitleId: number | null;
  loopRange: { start: number; end: number } | null;
  loopInPending: number | null;
  repeatMode: boolean;
  autoPauseMode: boolean;
  speedLadderMode: boolean;
  speedLadderStep: number;
  markLoopIn(t: number): void;
  markLoopOut(t: number): boolean;
  clearLoopRange(): void;
  toggleRepeatMode(): void;
  toggleAutoPauseMode(): void;
  setAutoPauseMode(on: boolean): void;
  toggleSpeedLadderMode(): void;
  advanceSpeedLadderStep(): number | null;
  resetMediaSessionState(): void;
}

export const createLoopSlice: SliceCreator<LoopSlice> = ({ set, get }) => ({
  loopSubtitleId: null,
  loopRange: null,
  loopInPending: null,
  repeatMode: false,
  autoPauseMode: false,
  speedLadderMode: false,
  speedLadderStep: 0,
  markLoopIn: (t0) => {
    const r = get().loopRange;
    if (r && r.end > t0) set({ loopRange: { start: t0, end: r.end }, loopInPending: null, loopSubtitleId: null });
    else set({ loopInPending: t0, loopRange: null, loopSubtitleId: null });
  },
  markLoopOut: (t0) => {
    const { loopRange: r, loopInPending: pin } = get();
    if (r && r.start < t0) {
      set({ loopRange: { start: r.start, end: t0 } });
      return true;
    }
    if (pin != null && pin < t0) {
      set({ loopRange: { start: pin, end: t0 }, loopInPending: null, loopSubtitleId: null });
      return true;
    }
    return false;
  },
  clearLoopRange: () => set({ loopRange: null, loopInPending: null }),
  toggleRepeatMode: () => {
    if (get().repeatMode) set({ repeatMode: false, loopSubtitleId: null });
    else set({ repeatMode: true, loopSubtitleId: get().activeSubtitleId });
  },
  toggleAutoPauseMode: () => set({ autoPauseMode: !get().autoPauseMode }),
  setAutoPauseMode: (autoPauseMode) => set({ autoPauseMode }),
  toggleSpeedLadderMode: () => set({ speedLadderMode: !get().speedLadderMode, speedLadderStep: 0 }),
  advanceSpeedLadderStep: () => {
    const s = get();
    if (!s.speedLadderMode) return null;
    const next = s.speedLadderStep + 1;
    if (next >= SPEED_LADDER.length) {
      set({ speedLadderMode: false, speedLadderStep: 0 });
      return null;
    }
    set({ speedLadderStep: next });
    return SPEED_LADDER[next];
  },
  resetMediaSessionState: () =>
    set({
      autoPauseMode: false,
      repeatMode: false,
      loopSubtitleId: null,
      loopRange: null,
      loopInPending: null,
      speedLadderMode: false,
      speedLadderStep: 0,
      segmentReplayActive: false,
      hiddenSubtitles: new Set(),
      hiddenSpeakers: new Set(),
    }),
});
