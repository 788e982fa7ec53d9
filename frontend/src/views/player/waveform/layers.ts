// The waveform panel's pitch and spectrogram layers, each fetched once per media when it is switched
// on. An answer for a media that is no longer open is dropped.
import { api } from '../../../api';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { LayerName, PanelEvent, PanelState } from './waveformModel';
import { decodePitch, decodeSpectrogram } from './payloads';

type PanelModel = ModelHandle<PanelState, PanelEvent>;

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
