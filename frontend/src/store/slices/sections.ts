// The open item's sections.
import type { SliceCreator } from './context';

export interface SectionSlice {
  sections: unknown[];
  loadSections(videoId: number): Promise<void>;
}

export const createSectionSlice: SliceCreator<SectionSlice> = ({ set, invoke }) => ({
  sections: [],
  loadSections: async (videoId) => {
    try {
      const list = await invoke<unknown[]>('list_video_sections', { videoId });
      set({ sections: Array.isArray(list) ? list : [] });
    } catch {
      set({ sections: [] });
    }
  },
});
