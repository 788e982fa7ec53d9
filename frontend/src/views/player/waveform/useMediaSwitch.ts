// The waveform panel on another media: the lanes choice of each media, read when it opens and kept
// when the learner changes it. An answer for a media that is no longer open is dropped.
import { useEffect } from 'react';
import { api } from '../../../api';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { PanelEvent, PanelState } from './waveformModel';

type PanelModel = ModelHandle<PanelState, PanelEvent>;

// Another media: its own lanes choice, no layers, markers, selection or undo history.
export function useMediaSwitch(videoId: number | null, { dispatch }: PanelModel) {
  useEffect(() => {
    dispatch({ type: 'mediaChanged' });
    appStore.getState().holdHistoryFor(videoId);
    if (videoId == null) return;
    let live = true;
    api.media
      .getWaveformViewMode({ videoId })
      .then((m) => live && appStore.getState().setWaveformFields({ waveformViewMode: m === 'multi' ? 'multi' : 'single' }))
      .catch((e) => console.warn('get_waveform_view_mode failed:', e));
    return () => {
      live = false;
    };
  }, [videoId, dispatch]);
}

// The learner's lanes choice, shown at once and kept for the media.
export function chooseViewMode(mode: 'single' | 'multi') {
  const id = appStore.getState().videoId;
  appStore.getState().setWaveformFields({ waveformViewMode: mode });
  if (id != null) api.media.setWaveformViewMode({ videoId: id, mode }).catch((e) => console.warn('set_waveform_view_mode failed:', e));
}
