// Progress of a subtitle-generation run.
import type { SliceCreator } from './context';

export interface WhisperSlice {
  whisperStage: string | null;
  whisperSource: string | null;
  whisperOptions: unknown[];
  whisperLines: string[];
  whisperSegments: unknown[] | null;
  whisperError: string | null;
  whisperDismissed: boolean;
  startWhisperRun(source: string): void;
  setWhisperStage(stage: string): void;
  setWhisperOptions(options?: unknown[]): void;
  addWhisperLine(line: string): void;
  finishWhisperRun(segments: unknown[]): void;
  failWhisperRun(error: string): void;
  dismissWhisperCard(): void;
}

export const createWhisperSlice: SliceCreator<WhisperSlice> = ({ set, get }) => ({
  whisperStage: null,
  whisperSource: null,
  whisperOptions: [],
  whisperLines: [],
  whisperSegments: null,
  whisperError: null,
  whisperDismissed: false,
  startWhisperRun: (source) =>
    set({
      whisperStage: 'extracting',
      whisperSource: source,
      whisperOptions: [],
      whisperLines: [],
      whisperSegments: null,
      whisperError: null,
      whisperDismissed: false,
    }),
  setWhisperStage: (whisperStage) => set({ whisperStage }),
  setWhisperOptions: (options) => {
    if (options && options.length > 0) set({ whisperOptions: options });
  },
  addWhisperLine: (line) => set({ whisperLines: [...get().whisperLines, line] }),
  finishWhisperRun: (whisperSegments) => set({ whisperStage: 'done', whisperSegments }),
  failWhisperRun: (whisperError) => set({ whisperStage: 'error', whisperError }),
  dismissWhisperCard: () => set({ whisperDismissed: true }),
});
