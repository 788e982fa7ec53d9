// Speech recognition: subtitles generated from an item's audio and the whisper models.
import type { Cue } from '../store/types';
import type { Invoke } from './call';

export interface WhisperSetup {
  models: { id: string; file_name: string; size_mb: number; downloaded: boolean }[];
}

type Generation = { videoId: number; videoPath: string; language: string | null };

export function speechClient(call: Invoke) {
  return {
    // The whisper models and what is installed; read by the model dialog.
    checkWhisperSetup: () => call<WhisperSetup>('check_whisper_setup', {}),
    downloadWhisperModel: (a: { modelId: string }) => call<null>('download_whisper_model', a),
    // Each answers the item's new cues.
    generateSubtitles: (a: Generation) => call<Cue[]>('generate_subtitles', a),
    generateSubtitlesCloud: (a: Generation & { accessToken: string }) => call<Cue[]>('generate_subtitles_cloud', a),
    generateSubtitlesDiarized: (a: Generation & { accessToken: string; numSpeakers: number | null }) =>
      call<Cue[]>('generate_subtitles_diarized', a),
    setActiveWhisperModel: (a: { id: string }) => call<null>('set_active_whisper_model', a),
  };
}
