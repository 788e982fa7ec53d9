// The open item's sections.
import type { SliceCreator } from './context';

export interface SectionSlice {
  sections: unknown[];
  loadSections(videoId: number): Promise<void>;
}

export const createSectionSlice: SliceCreator<SectionSlice> = ({ set, api }) => ({
  sections: [],
  loadSections: async (videoId) => {
    try {
      const list = await api.sections.listVideoSections({ videoId });
      set({ sections: Array.isArray(list) ? list : [] });
    } catch {
      set({ sections: [] });
    }
  },
});
