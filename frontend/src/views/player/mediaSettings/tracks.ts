// The media settings' work on the second subtitle: showing a track as the second line, and
// clearing it.
import type { Cue } from '../../../store/types';
import { alignSecondaryCues, parseTrackCues, type SubtitleTrack } from '../../../shared/subtitleTracks';
import { api } from '../../../api';

// Shows a track as the second line: its cues are laid onto the main cues first.
export async function chooseSecondTrack(videoId: number, track: SubtitleTrack, cues: Cue[]) {
  const { entries, matched } = alignSecondaryCues(cues, parseTrackCues(track));
  await api.tracks.setSecondSubtitleTrack({ trackId: track.id });
  const saved = await api.subtitles.setSecondarySubtitles({ videoId, entries, replaceAll: true });
  return { saved: Array.isArray(saved) ? saved : null, matched, total: parseTrackCues(track).length };
}

export async function clearSecond(videoId: number) {
  await api.subtitles.clearSecondarySubtitles({ videoId });
  await api.tracks.clearSecondSubtitleTrack({ videoId });
}
