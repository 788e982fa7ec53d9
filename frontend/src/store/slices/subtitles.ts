// The open item's cues, ordered by start time, and how they are shown.
import type { Cue } from '../types';
import type { AppState, SliceCreator } from './context';

export interface SubtitleSlice {
  subtitles: Cue[];
  activeSubtitleId: number | null;
  detailSubtitleId: number | null;
  subtitleVisible: boolean;
  prosodyViewMode: string;
  prosodyWordsVersion: number;
  subtitleBlurred: boolean;
  hiddenSubtitles: Set<number>;
  setSubtitles(list: Cue[]): void;
  toggleHiddenSubtitles(ids: number[]): void;
  addSubtitleToStore(cue: Cue): void;
  removeSubtitleFromStore(id: number): void;
  removeSubtitlesFromStore(ids: number[]): void;
  // The values as the back end stores them: "" for no note, "none" for no marker, the JSON text
  // of the highlights.
  updateSubtitleNote(id: number, note: string): void;
  updateSubtitleMarker(id: number, color: string): void;
  updateSubtitleHighlights(id: number, highlights: string): void;
  updateSubtitleContent(id: number, text: string, start: number, end: number, speaker: string | null): void;
  updateSubtitleTiming(id: number, start: number, end: number): void;
  setSubtitleEntity(id: number, entityId: string | null): void;
  toggleSubtitleVisible(): void;
  toggleSubtitleBlurred(): void;
  setProsodyViewMode(mode: string): void;
  bumpProsodyWordsVersion(): void;
  setActiveSubtitleId(id: number | null): void;
  setDetailSubtitleId(id: number | null): void;
}

// A cue loop on a cue that went away ends, and repeat mode with it.
const cueLoopCleared = (s: AppState, removed: (id: number) => boolean) =>
  s.loopSubtitleId != null && removed(s.loopSubtitleId) ? { loopSubtitleId: null, repeatMode: false } : {};

const withoutHidden = (hidden: Set<number>, keep: (id: number) => boolean) => {
  const next = new Set<number>();
  for (const id of hidden) if (keep(id)) next.add(id);
  return next;
};

const sortCues = (cues: Cue[]) => [...cues].sort((a, b) => a.start_time - b.start_time);

export const createSubtitleSlice: SliceCreator<SubtitleSlice> = ({ set, get }) => {
  const mapCue = (id: number, f: (c: Cue) => Cue, resort = false) => {
    const list = get().subtitles.map((c) => (c.id === id ? f(c) : c));
    set({ subtitles: resort ? sortCues(list) : list });
  };

  return {
    subtitles: [],
    activeSubtitleId: null,
    detailSubtitleId: null,
    subtitleVisible: true,
    prosodyViewMode: 'normal',
    prosodyWordsVersion: 0,
    subtitleBlurred: false,
    hiddenSubtitles: new Set(),
    setSubtitles: (list) => {
      const s = get();
      const ids = new Set(list.map((c) => c.id));
      set({
        subtitles: list,
        ...(s.activeSubtitleId != null && !ids.has(s.activeSubtitleId) ? { activeSubtitleId: null } : {}),
        ...cueLoopCleared(s, (id) => !ids.has(id)),
        hiddenSubtitles: withoutHidden(s.hiddenSubtitles, (id) => ids.has(id)),
      });
    },
    toggleHiddenSubtitles: (ids) => {
      if (ids.length === 0) return;
      const hidden = new Set(get().hiddenSubtitles);
      const allHidden = ids.every((id) => hidden.has(id));
      for (const id of ids) {
        if (allHidden) hidden.delete(id);
        else hidden.add(id);
      }
      set({ hiddenSubtitles: hidden });
    },
    addSubtitleToStore: (cue) => set({ subtitles: sortCues([...get().subtitles, cue]) }),
    removeSubtitleFromStore: (id) => get().removeSubtitlesFromStore([id]),
    removeSubtitlesFromStore: (ids) => {
      const gone = new Set(ids);
      const s = get();
      set({
        subtitles: s.subtitles.filter((c) => !gone.has(c.id)),
        hiddenSubtitles: withoutHidden(s.hiddenSubtitles, (id) => !gone.has(id)),
        ...cueLoopCleared(s, (id) => gone.has(id)),
      });
    },
    updateSubtitleNote: (id, note) => mapCue(id, (c) => ({ ...c, note })),
    updateSubtitleMarker: (id, marker_color) => mapCue(id, (c) => ({ ...c, marker_color })),
    updateSubtitleHighlights: (id, highlights) => mapCue(id, (c) => ({ ...c, highlights })),
    updateSubtitleContent: (id, text, start, end, speaker) => {
      const entities = get().entities;
      mapCue(
        id,
        (c) => {
          const next: Cue = { ...c, text, start_time: start, end_time: end, speaker, is_edited: true };
          if (speaker == null) next.entity_id = null;
          else {
            const e = entities.find((x) => x.name === speaker);
            if (e) next.entity_id = e.id;
          }
          return next;
        },
        true,
      );
    },
    updateSubtitleTiming: (id, start, end) => mapCue(id, (c) => ({ ...c, start_time: start, end_time: end }), true),
    setSubtitleEntity: (id, entityId) => {
      const e = get().entities.find((x) => x.id === entityId);
      mapCue(id, (c) => ({ ...c, entity_id: entityId, speaker: e?.name ?? null, is_edited: true }));
    },
    toggleSubtitleVisible: () => set({ subtitleVisible: !get().subtitleVisible }),
    toggleSubtitleBlurred: () => set({ subtitleBlurred: !get().subtitleBlurred }),
    setProsodyViewMode: (prosodyViewMode) => set({ prosodyViewMode }),
    bumpProsodyWordsVersion: () => set({ prosodyWordsVersion: get().prosodyWordsVersion + 1 }),
    setActiveSubtitleId: (activeSubtitleId) => set({ activeSubtitleId }),
    setDetailSubtitleId: (detailSubtitleId) => set({ detailSubtitleId }),
  };
};
