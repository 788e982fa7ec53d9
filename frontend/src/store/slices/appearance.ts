// How subtitles look: the learner's own record in local storage and the open item's override
// kept by the back end.
import { DEFAULT_SUB_APPEARANCE, readSubAppearance, type SubAppearance } from '../subAppearance';
import type { SliceCreator } from './context';

export interface AppearanceSlice {
  subFontSize: number;
  subBottomPct: number;
  subBgAlpha: number;
  subFontFamily: SubAppearance['fontFamily'];
  subShowSecondary: boolean;
  setSubFontSize(v: number): void;
  setSubBottomPct(v: number): void;
  setSubBgAlpha(v: number): void;
  setSubFontFamily(v: SubAppearance['fontFamily']): void;
  setSubShowSecondary(v: boolean): void;
  resetSubtitleAppearance(): void;

  mediaSubAppearance: Partial<SubAppearance> | null;
  loadMediaSubAppearance(videoId: number): Promise<void>;
  saveMediaSubAppearance(videoId: number, appearance: Partial<SubAppearance> | null): Promise<void>;
}

export const createAppearanceSlice: SliceCreator<AppearanceSlice> = ({ set, get, api, storage }) => {
  const appearance = readSubAppearance(storage);

  // Every change stores the whole record.
  const storeAppearance = (patch: Partial<SubAppearance>) => {
    const s = get();
    const rec: SubAppearance = {
      fontSize: s.subFontSize,
      bottomPct: s.subBottomPct,
      bgAlpha: s.subBgAlpha,
      fontFamily: s.subFontFamily,
      showSecondary: s.subShowSecondary,
      ...patch,
    };
    set({
      subFontSize: rec.fontSize,
      subBottomPct: rec.bottomPct,
      subBgAlpha: rec.bgAlpha,
      subFontFamily: rec.fontFamily,
      subShowSecondary: rec.showSecondary,
    });
    storage.setItem('sub-appearance', JSON.stringify(rec));
  };

  return {
    subFontSize: appearance.fontSize,
    subBottomPct: appearance.bottomPct,
    subBgAlpha: appearance.bgAlpha,
    subFontFamily: appearance.fontFamily,
    subShowSecondary: appearance.showSecondary,
    setSubFontSize: (v) => storeAppearance({ fontSize: v }),
    setSubBottomPct: (v) => storeAppearance({ bottomPct: v }),
    setSubBgAlpha: (v) => storeAppearance({ bgAlpha: v }),
    setSubFontFamily: (v) => storeAppearance({ fontFamily: v }),
    setSubShowSecondary: (v) => storeAppearance({ showSecondary: v }),
    resetSubtitleAppearance: () => storeAppearance({ ...DEFAULT_SUB_APPEARANCE }),

    mediaSubAppearance: null,
    loadMediaSubAppearance: async (videoId) => {
      try {
        const a = await api.sections.getVideoSubtitleAppearance({ videoId });
        set({ mediaSubAppearance: a ?? null });
      } catch {
        set({ mediaSubAppearance: null });
      }
    },
    saveMediaSubAppearance: async (videoId, appearance) => {
      set({ mediaSubAppearance: appearance });
      try {
        await api.sections.setVideoSubtitleAppearance({ videoId, appearance });
      } catch {
        await get().loadMediaSubAppearance(videoId);
      }
    },
  };
};
