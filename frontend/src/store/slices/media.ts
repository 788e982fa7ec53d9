// The open media item, the player's element and clock, and the requests waiting for the player.
import { cueAt } from '../cues';
import { saveResumePosition } from '../mediaPrefs';
import type { MediaItem } from '../types';
import type { AppState, SliceCreator } from './context';

export interface MediaSlice {
  selectedMedia: MediaItem | null;
  currentTime: number;
  duration: number;
  isPlaying: boolean;
  videoId: number | null;
  videoPath: string | null;
  videoEl: HTMLMediaElement | null;
  pendingSeekSecs: number | null;
  pendingSubtitleTab: string | null;
  pendingNoteId: number | null;
  segmentReplayActive: boolean;
  manualSeekSeq: number;
  activatedPaths: Record<string, string>;
  // The volume the player had before it was muted, which unmuting gives back.
  volumeBeforeMute: number | null;
  setVolumeBeforeMute(volume: number): void;
  setSelectedMedia(m: MediaItem | null): void;
  setCurrentTime(t: number): void;
  setDuration(d: number): void;
  setIsPlaying(on: boolean): void;
  setVideoId(id: number | null): void;
  setVideoPath(p: string | null): void;
  setVideoEl(el: HTMLMediaElement | null): void;
  setPendingSeekSecs(s: number | null): void;
  setPendingSubtitleTab(tab: string | null): void;
  setPendingNoteId(id: number | null): void;
  setSegmentReplayActive(on: boolean): void;
  setActivatedPath(path: string, active: string | null): void;
  removeMediaState(path: string): void;
  closeMedia(): void;
  closeMediaIfDeleted(ids: number[]): void;
  notifyManualSeek(time: number): void;
}

export const createMediaSlice: SliceCreator<MediaSlice> = ({ set, get, storage, now }) => ({
  selectedMedia: null,
  currentTime: 0,
  duration: 0,
  isPlaying: false,
  videoId: null,
  videoPath: null,
  videoEl: null,
  pendingSeekSecs: null,
  pendingSubtitleTab: null,
  pendingNoteId: null,
  segmentReplayActive: false,
  manualSeekSeq: 0,
  activatedPaths: {},
  volumeBeforeMute: null,
  setVolumeBeforeMute: (volumeBeforeMute) => set({ volumeBeforeMute }),
  setSelectedMedia: (selectedMedia) => set({ selectedMedia }),
  setCurrentTime: (currentTime) => set({ currentTime }),
  setDuration: (duration) => set({ duration }),
  setIsPlaying: (isPlaying) => set({ isPlaying }),
  setVideoId: (videoId) => set({ videoId }),
  setVideoPath: (videoPath) => set({ videoPath }),
  setVideoEl: (videoEl) => set({ videoEl }),
  setPendingSeekSecs: (pendingSeekSecs) => set({ pendingSeekSecs }),
  setPendingSubtitleTab: (pendingSubtitleTab) => set({ pendingSubtitleTab }),
  setPendingNoteId: (pendingNoteId) => set({ pendingNoteId }),
  setSegmentReplayActive: (segmentReplayActive) => set({ segmentReplayActive }),
  setActivatedPath: (path, active) => {
    const next = { ...get().activatedPaths };
    if (active) next[path] = active;
    else delete next[path];
    set({ activatedPaths: next });
  },
  removeMediaState: (path) => {
    const next = { ...get().activatedPaths };
    delete next[path];
    set({ activatedPaths: next });
    storage.removeItem(`media-prefs:${path}`);
  },
  closeMedia: () => {
    const s = get();
    const el = s.videoEl;
    saveResumePosition(storage, el, s.videoPath, now);
    if (el) {
      try {
        el.pause();
        el.removeAttribute('src');
        el.load();
      } catch {
        /* a detached element cannot be reset; nothing is playing from it */
      }
    }
    set({
      selectedMedia: null,
      videoId: null,
      videoPath: null,
      subtitles: [],
      activeSubtitleId: null,
      loopSubtitleId: null,
      waveformData: new Float32Array(0),
      waveformLoading: false,
      sections: [],
      mediaSubAppearance: null,
    });
  },
  closeMediaIfDeleted: (ids) => {
    const id = get().videoId ?? get().selectedMedia?.id;
    if (id != null && ids.includes(id)) get().closeMedia();
  },
  notifyManualSeek: (time) => {
    const s = get();
    const patch: Partial<AppState> = { currentTime: time, manualSeekSeq: s.manualSeekSeq + 1 };
    if (s.repeatMode || s.loopSubtitleId != null) {
      const looped = s.subtitles.find((c) => c.id === s.loopSubtitleId);
      const inside = looped && time >= looped.start_time && time < looped.end_time;
      if (!inside) {
        const i = cueAt(s.subtitles, time);
        if (i >= 0) patch.loopSubtitleId = s.subtitles[i].id;
        else {
          patch.loopSubtitleId = null;
          patch.repeatMode = false;
        }
      }
    }
    if (s.loopRange && !(time >= s.loopRange.start && time <= s.loopRange.end)) patch.loopRange = null;
    set(patch);
  },
});
