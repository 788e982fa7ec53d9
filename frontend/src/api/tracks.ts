// An item's alternate subtitle tracks: adding, renaming, deleting, the second track shown under
// the main one, promoting a track to the main subtitle, and a failed translation kept as a file.
import type { Cue } from '../store/types';
import type { Invoke } from './call';

// An alternate subtitle track; its cues are the stored JSON text of `TrackCue`s, `position` its
// 1-based place among the item's tracks, `created_at` in ms.
export interface SubtitleTrack {
  id: number;
  video_id: number;
  name: string;
  source: string;
  lang: string | null;
  cues_json: string;
  position: number;
  created_at: number;
  is_second: boolean;
}

// What promoting a track leaves: the item's new main cues, its tracks and its second track.
export interface PromoteResult {
  subtitles: Cue[];
  tracks: SubtitleTrack[];
  second_track_id: number | null;
}

// A cue as a track stores it.
export interface TrackCue {
  start: number;
  end: number;
  text: string;
  note?: string;
  marker_color?: string;
  highlights?: string;
  speaker_name?: string;
  speaker_hue?: number;
  speaker_role?: string;
}

export function tracksClient(call: Invoke) {
  return {
    addSubtitleTrack: (a: { videoId: number; name: string | null; source: string; lang: string | null; cues: TrackCue[]; asSecond: boolean }) =>
      call<SubtitleTrack>('add_subtitle_track', a),
    // The calls that change the item's tracks answer them all.
    clearSecondSubtitleTrack: (a: { videoId: number }) => call<SubtitleTrack[]>('clear_second_subtitle_track', a),
    deleteSubtitleTrack: (a: { trackId: number }) => call<SubtitleTrack[]>('delete_subtitle_track', a),
    listSubtitleTracks: (a: { videoId: number }) => call<SubtitleTrack[]>('list_subtitle_tracks', a),
    promoteTrackToMain: (a: { trackId: number }) => call<PromoteResult>('promote_track_to_main', a),
    renameSubtitleTrack: (a: { trackId: number; name: string }) => call<SubtitleTrack[]>('rename_subtitle_track', a),
    setSecondSubtitleTrack: (a: { trackId: number }) => call<SubtitleTrack[]>('set_second_subtitle_track', a),
    // Answers the path of the kept file.
    stashFailedTranslation: (a: { videoId: number; lang: string; content: string }) => call<string>('stash_failed_translation', a),
    updateSubtitleTrackCues: (a: { trackId: number; cues: TrackCue[] }) => call<SubtitleTrack>('update_subtitle_track_cues', a),
  };
}
