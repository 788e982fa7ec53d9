// The waveform panel's zoom: shown at once, the finer peaks loaded once it settles, and a zoom
// waiting to load cancelled when the panel goes.
import { useEffect, useMemo } from 'react';
import { invoke } from '../../../bridge/invoke';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { PanelEvent, PanelState } from './waveformModel';
import { createZoomLoader } from './payloads';

type PanelModel = ModelHandle<PanelState, PanelEvent>;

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
