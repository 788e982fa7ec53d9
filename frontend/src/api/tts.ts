// Speech synthesis: the voices, the card speech settings and the preview.
import type { Invoke } from './call';

export interface KokoroVoice {
  id: string;
  index: number;
  label: string;
}

// The speech engines and their voices as the back end finds them.
export interface TtsStatus {
  available: boolean;
  cartesiaHasKey: boolean;
  cartesiaVoices: { id: string; label: string }[];
  espeak: boolean;
  kokoro: boolean;
  kokoroModel: boolean;
  kokoroVoices?: KokoroVoice[];
  say: boolean;
  sayVoices: { id: string; label: string }[];
  ttsModels: { id: string; label: string; available: boolean; hint: string }[];
  voiceCount: number;
  voices: { id: string; label: string }[];
}

export function ttsClient(call: Invoke) {
  return {
    cardTtsSetSpec: (a: { engine: string; voiceIndex: number; speed: number; volume: number; cartesiaVoiceId: string | null }) =>
      call<null>('card_tts_set_spec', a),
    getActiveVoice: () => call<number>('get_active_voice', {}),
    setActiveVoice: (a: { voiceIndex: number }) => call<null>('set_active_voice', a),
    voiceTtsCheck: () => call<TtsStatus>('voice_tts_check', {}),
    voiceTtsPreview: (a: {
      text: string;
      voiceIndex: number;
      speed: number;
      volume: number;
      ttsEngine: string;
      cartesiaVoiceId: string | null;
      accessToken: string | null;
      // Cut short when a voice session stops.
      abortable?: boolean;
    }) => call<null>('voice_tts_preview', a),
  };
}
