// An item's sections, its subtitle appearance and what its media settings show about it.
import type { SubAppearance } from '../store/subAppearance';
import type { Invoke } from './call';

export interface VideoSection {
  id?: number;
  videoId?: number;
  startMs: number;
  title: string;
}

export interface MediaInfo {
  // "media" for a library item.
  kind?: string;
  title?: string;
  path?: string;
  durationSecs?: number | null;
  fileSizeBytes?: number | null;
  createdAt?: string | null;
  lastOpenedAt?: number | null;
  whisperModel?: string | null;
  mainTrackLang?: string | null;
}

export function sectionsClient(call: Invoke) {
  return {
    getMediaInfo: (a: { videoId: number }) => call<MediaInfo>('get_media_info', a),
    getVideoSubtitleAppearance: (a: { videoId: number }) => call<Partial<SubAppearance> | null>('get_video_subtitle_appearance', a),
    listVideoSections: (a: { videoId: number }) => call<VideoSection[]>('list_video_sections', a),
    // Replaces every section of the item; answers them as stored.
    setVideoSections: (a: { videoId: number; sections: { startMs: number; title: string }[] }) =>
      call<VideoSection[]>('set_video_sections', a),
    setVideoSubtitleAppearance: (a: { videoId: number; appearance: Partial<SubAppearance> | null }) =>
      call<null>('set_video_subtitle_appearance', a),
  };
}
