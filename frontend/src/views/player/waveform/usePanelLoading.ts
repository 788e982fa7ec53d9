// What the waveform panel loads, and how it drops what comes too late: the lanes choice of each
// media, the finer peaks of a zoom, and the pitch and spectrogram layers. An answer for a media
// that is no longer open is dropped, and a zoom waiting to load is cancelled when the panel goes.
import { useEffect, useMemo } from 'react';
import { api } from '../../../api';
import { invoke } from '../../../bridge/invoke';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { LayerName, PanelEvent, PanelState } from './panelModel';
import { createZoomLoader, decodePitch, decodeSpectrogram } from './payloads';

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

// A zoom shows at once; finer peaks are asked for once it settles.
export function useZoom({ dispatch }: PanelModel) {
  const loader = useMemo(
    () =>
      createZoomLoader({
        invoke,
        currentVideoId: () => appStore.getState().videoId,
        onPeaks: (_id, p) => {
          const s = appStore.getState();
          s.setWaveformFields({ waveformSamplesPerPeak: p.samplesPerPeak });
          s.setWaveformData(p.data);
        },
        onError: (e) => console.warn('get_waveform_zoom failed:', e),
      }),
    [],
  );
  useEffect(() => () => loader.cancel(), [loader]);
  return (zoom: number) => {
    dispatch({ type: 'zoom', zoom });
    const s = appStore.getState();
    if (s.videoId == null || !s.videoPath) return;
    loader.zoomed({ videoId: s.videoId, videoPath: s.videoPath, zoom, loadedSpp: s.waveformSamplesPerPeak, minSpp: s.waveformMinSamplesPerPeak });
  };
}

const LAYERS = {
  pitch: { fetch: (a: { videoId: number; videoPath: string }) => api.media.getPitchContour(a), decode: decodePitch },
  spec: { fetch: (a: { videoId: number; videoPath: string }) => api.media.getSpectrogram(a), decode: decodeSpectrogram },
} as const;

// A layer is fetched once per media when it is switched on.
export function toggleLayer({ dispatch, latest }: PanelModel, name: LayerName) {
  const was = latest().layers[name];
  dispatch({ type: 'toggleLayer', layer: name });
  const s = appStore.getState();
  const id = s.videoId;
  if (was.on || was.data || id == null || !s.videoPath) return;
  const stale = () => appStore.getState().videoId !== id;
  const { fetch, decode } = LAYERS[name];
  fetch({ videoId: id, videoPath: s.videoPath })
    .then((buf) => {
      if (stale()) return;
      dispatch({ type: 'layerLoaded', layer: name, data: decode(buf) } as PanelEvent);
    })
    .catch((e) => {
      if (stale()) return;
      dispatch({ type: 'layerFailed', layer: name, error: String(e instanceof Error ? e.message : e) });
    });
}
