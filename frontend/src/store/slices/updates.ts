// The shared phase of the self-update flow and whether its banner was dismissed for this page life.
import type { SliceCreator } from './context';

export type UpdatePhase =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'up-to-date'; version: string }
  | { kind: 'available'; version: string; notes: string }
  | { kind: 'downloading'; version: string; downloaded: number; total: number | null }
  | { kind: 'installing'; version: string }
  | { kind: 'restarting' }
  | { kind: 'error' };

export interface UpdateSlice {
  updatePhase: UpdatePhase;
  updateBannerDismissed: boolean;
  setUpdatePhase(phase: UpdatePhase): void;
  dismissUpdateBanner(): void;
}

export const createUpdateSlice: SliceCreator<UpdateSlice> = ({ set }) => ({
  updatePhase: { kind: 'idle' },
  updateBannerDismissed: false,
  setUpdatePhase: (updatePhase) => set({ updatePhase }),
  dismissUpdateBanner: () => set({ updateBannerDismissed: true }),
});
