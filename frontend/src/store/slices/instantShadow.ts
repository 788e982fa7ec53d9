// Instant shadowing: whether it is on, its phase and the last scored attempt.
import type { SliceCreator } from './context';

export interface InstantShadowSlice {
  instantShadowActive: boolean;
  instantShadowPhase: string;
  instantShadowResult: {
    id: number;
    accuracy: number;
    xpDelta: number;
    reference: string;
    transcript: string;
  } | null;
  setInstantShadowActive(on: boolean): void;
  toggleInstantShadow(): void;
  setInstantShadowPhase(phase: string): void;
  pushInstantShadowResult(accuracy: number, xpDelta: number, reference: string, transcript: string): void;
  clearInstantShadowResult(): void;
}

export const createInstantShadowSlice: SliceCreator<InstantShadowSlice> = ({ set, get }) => {
  let shadowResultId = 0;
  return {
    instantShadowActive: false,
    instantShadowPhase: 'idle',
    instantShadowResult: null,
    setInstantShadowActive: (on) =>
      set(on ? { instantShadowActive: true } : { instantShadowActive: false, instantShadowPhase: 'idle', instantShadowResult: null }),
    toggleInstantShadow: () => get().setInstantShadowActive(!get().instantShadowActive),
    setInstantShadowPhase: (instantShadowPhase) => set({ instantShadowPhase }),
    pushInstantShadowResult: (accuracy, xpDelta, reference, transcript) =>
      set({ instantShadowResult: { id: ++shadowResultId, accuracy, xpDelta, reference, transcript } }),
    clearInstantShadowResult: () => set({ instantShadowResult: null }),
  };
};
