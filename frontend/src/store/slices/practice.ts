// Pronunciation, mock and dictation modes and the test popup they share.
import type { AppState, SliceCreator } from './context';

export type TestTab = 'shadowing' | 'mock' | 'dictation';

export interface PracticeSlice {
  pronunciationMode: boolean;
  pronunciationMockMode: boolean;
  pronunciationScores: Record<number, number>;
  pronunciationInFlightSubId: number | null;
  pronunciationAttemptsVersion: number;
  dictationMode: boolean;
  dictationAttemptsVersion: number;
  testPopupOpen: boolean;
  testPopupSubtitleId: number | null;
  testPopupActiveTab: TestTab;
  setPronunciationMode(on: boolean): void;
  setPronunciationMockMode(on: boolean): void;
  toggleDictationMode(): void;
  openTestPopup(cueId: number, tab?: TestTab): void;
  closeTestPopup(): void;
  setTestPopupActiveTab(tab: TestTab): void;
  setTestPopupSubtitleId(id: number | null): void;
  setPronunciationScores(scores: Record<number, number>): void;
  setPronunciationInFlightSubId(id: number | null): void;
  bumpPronunciationAttemptsVersion(): void;
  bumpDictationAttemptsVersion(): void;
}

export const createPracticeSlice: SliceCreator<PracticeSlice> = ({ set, get }) => ({
  pronunciationMode: false,
  pronunciationMockMode: false,
  pronunciationScores: {},
  pronunciationInFlightSubId: null,
  pronunciationAttemptsVersion: 0,
  dictationMode: false,
  dictationAttemptsVersion: 0,
  testPopupOpen: false,
  testPopupSubtitleId: null,
  testPopupActiveTab: 'shadowing',
  setPronunciationMode: (on) => set(on ? { pronunciationMode: true, pronunciationMockMode: false } : { pronunciationMode: false }),
  setPronunciationMockMode: (on) =>
    set(on ? { pronunciationMockMode: true, pronunciationMode: false } : { pronunciationMockMode: false }),
  toggleDictationMode: () => {
    const s = get();
    if (!s.dictationMode) {
      set({ dictationMode: true });
      return;
    }
    const patch: Partial<AppState> = { dictationMode: false };
    if (s.testPopupOpen && s.testPopupActiveTab === 'dictation') {
      if (s.pronunciationMode) patch.testPopupActiveTab = 'shadowing';
      else if (s.pronunciationMockMode) patch.testPopupActiveTab = 'mock';
      else patch.testPopupOpen = false;
    }
    set(patch);
  },
  openTestPopup: (cueId, tab) => {
    const s = get();
    const available: TestTab[] = [];
    if (s.pronunciationMode) available.push('shadowing');
    if (s.pronunciationMockMode) available.push('mock');
    if (s.dictationMode) available.push('dictation');
    if (available.length === 0) return;
    const shown =
      tab && available.includes(tab) ? tab : available.includes(s.testPopupActiveTab) ? s.testPopupActiveTab : available[0];
    s.videoEl?.pause();
    set({ testPopupOpen: true, testPopupSubtitleId: cueId, testPopupActiveTab: shown });
  },
  closeTestPopup: () => set({ testPopupOpen: false }),
  setTestPopupActiveTab: (testPopupActiveTab) => set({ testPopupActiveTab }),
  setTestPopupSubtitleId: (testPopupSubtitleId) => set({ testPopupSubtitleId }),
  setPronunciationScores: (pronunciationScores) => set({ pronunciationScores }),
  setPronunciationInFlightSubId: (pronunciationInFlightSubId) => set({ pronunciationInFlightSubId }),
  bumpPronunciationAttemptsVersion: () => set({ pronunciationAttemptsVersion: get().pronunciationAttemptsVersion + 1 }),
  bumpDictationAttemptsVersion: () => set({ dictationAttemptsVersion: get().dictationAttemptsVersion + 1 }),
});
