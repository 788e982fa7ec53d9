// Progress of the second-language translation job.
import type { SliceCreator } from './context';

export interface TranslateJobSlice {
  secondaryTranslating: boolean;
  secondaryTranslateVideoId: number | null;
  secondaryTranslateProgress: { done: number; total: number } | null;
  secondaryTranslateCancelRequested: boolean;
  startSecondaryTranslateRun(videoId: number, total: number): void;
  setSecondaryTranslateProgress(p: { done: number; total: number }): void;
  requestSecondaryTranslateCancel(): void;
  finishSecondaryTranslateRun(): void;
}

export const createTranslateJobSlice: SliceCreator<TranslateJobSlice> = ({ set }) => ({
  secondaryTranslating: false,
  secondaryTranslateVideoId: null,
  secondaryTranslateProgress: null,
  secondaryTranslateCancelRequested: false,
  startSecondaryTranslateRun: (videoId, total) =>
    set({
      secondaryTranslating: true,
      secondaryTranslateVideoId: videoId,
      secondaryTranslateProgress: { done: 0, total },
      secondaryTranslateCancelRequested: false,
    }),
  setSecondaryTranslateProgress: (secondaryTranslateProgress) => set({ secondaryTranslateProgress }),
  requestSecondaryTranslateCancel: () => set({ secondaryTranslateCancelRequested: true }),
  finishSecondaryTranslateRun: () =>
    set({
      secondaryTranslating: false,
      secondaryTranslateVideoId: null,
      secondaryTranslateProgress: null,
      secondaryTranslateCancelRequested: false,
    }),
});
