// The waveform panel's data and layout.
import type { SliceCreator } from './context';

export interface WaveformSlice {
  waveformData: Float32Array;
  waveformAudioMs: number;
  waveformLoading: boolean;
  waveformError: string | null;
  waveformSamplesPerPeak: number;
  waveformMinSamplesPerPeak: number;
  audioOutputLatency: number;
  waveformPanelOpen: boolean;
  waveformViewMode: string;
  waveformPanelHeight: number;
  waveformProMode: boolean;
  setWaveformData(data: Float32Array): void;
  setWaveformError(error: string | null): void;
  setWaveformFields(
    fields: Partial<
      Pick<
        WaveformSlice,
        | 'waveformAudioMs'
        | 'waveformSamplesPerPeak'
        | 'waveformMinSamplesPerPeak'
        | 'audioOutputLatency'
        | 'waveformPanelOpen'
        | 'waveformViewMode'
        | 'waveformPanelHeight'
        | 'waveformProMode'
      >
    >,
  ): void;
}

export const createWaveformSlice: SliceCreator<WaveformSlice> = ({ set }) => ({
  waveformData: new Float32Array(0),
  waveformAudioMs: 0,
  waveformLoading: false,
  waveformError: null,
  waveformSamplesPerPeak: 0,
  waveformMinSamplesPerPeak: 0,
  audioOutputLatency: 0,
  waveformPanelOpen: false,
  waveformViewMode: 'single',
  waveformPanelHeight: 260,
  waveformProMode: false,
  setWaveformData: (data) =>
    set(
      data.length === 0
        ? { waveformData: data, waveformLoading: true }
        : { waveformData: data, waveformLoading: false, waveformError: null },
    ),
  setWaveformError: (waveformError) => set({ waveformError, waveformLoading: false }),
  setWaveformFields: (fields) => set(fields),
});
