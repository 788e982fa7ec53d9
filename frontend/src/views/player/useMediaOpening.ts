// Opening the chosen media: the back end opens the item, the store takes its cues, speakers and
// peaks, and the player its frame rate or the failure. Each opening is counted in the player's
// model; an answer that arrives after another media was chosen is dropped.
import { useEffect } from 'react';
import { api } from '../../api';
import { appStore } from '../../store';
import type { Cue, MediaItem } from '../../store/types';
import type { ModelHandle } from '../../shared/useModel';
import { resetSession, tr } from './playback';
import type { PlayerEvent, PlayerState } from './playerModel';
import { decodePeaks } from './waveform/payloads';

const sortCues = (list: Cue[]) => [...list].sort((a, b) => a.start_time - b.start_time);

// Opens the item with the back end and loads what the player shows; answers that arrive after
// another item was opened are dropped.
async function loadMedia(path: string, title: string, isCurrent: () => boolean): Promise<number | null> {
  const s = appStore.getState();
  const [videoId, cues] = await api.media.openVideo({ videoPath: path, srtPath: null });
  if (!isCurrent()) return null;
  s.resetMediaSessionState();
  s.setVideoId(videoId);
  s.setVideoPath(path);
  s.setSubtitles(sortCues(Array.isArray(cues) ? cues : []));
  s.setEntities([]);
  s.setWaveformData(new Float32Array(0));
  // The desktop's media controls are optional.
  api.shell.mediaSessionMetadata({ title, durationSecs: 0, videoId }).catch(() => {});
  api.speakers
    .listEntities({ videoId })
    .then((list) => isCurrent() && appStore.getState().setEntities(Array.isArray(list) ? list : []))
    .catch((e) => console.warn('list_entities failed:', e));
  api.media
    .getWaveform({ videoId, videoPath: path })
    .then((buf) => {
      if (!isCurrent() || appStore.getState().videoId !== videoId) return;
      const p = decodePeaks(buf);
      const st = appStore.getState();
      st.setWaveformFields({
        waveformAudioMs: p.durationMs,
        waveformSamplesPerPeak: p.samplesPerPeak,
        waveformMinSamplesPerPeak: p.baseSamplesPerPeak,
      });
      st.setWaveformData(p.data);
    })
    .catch((e) => isCurrent() && appStore.getState().setWaveformError(String(e)));
  return videoId;
}

export function useMediaOpening(media: MediaItem | null, { dispatch, latest }: ModelHandle<PlayerState, PlayerEvent>) {
  useEffect(() => {
    if (!media) return;
    const opened = dispatch({ type: 'open' }).opened;
    const isCurrent = () => latest().opened === opened;
    resetSession();
    // The last item's playhead is not this one's: it reads 0 until the element answers.
    appStore.getState().setCurrentTime(0);
    loadMedia(media.path, media.title ?? '', isCurrent)
      .then((id) => {
        if (id == null) return;
        api.media
          .getVideoFps({ videoPath: media.path })
          .then((fps) => dispatch({ type: 'fpsRead', opened, fps }))
          // Without a frame rate the frame-step keys step by the default.
          .catch(() => {});
      })
      .catch((error) => dispatch({ type: 'openFailed', opened, media, error, text: tr('pl_open_failed', { error: String(error) }) }));
  }, [media, dispatch, latest]);
}
