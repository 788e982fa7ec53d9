// The AI chat view's stored settings ("ai_chat_settings_v1"): stored fields override the
// defaults, a field of the wrong type keeps its default.
import type { VoiceSessionOptions } from '../../api/voice';
import type { KeyValueStorage } from '../../store/storage';

export const CHAT_SETTINGS_KEY = 'ai_chat_settings_v1';

export interface ChatSettings {
  systemPrompt: string;
  useMemory: boolean;
  useOrchestrate: boolean;
  useWeb: boolean;
  writtenMaxTokens: number;
  voiceMaxTokens: number;
  voiceIndex: number;
  voiceSpeed: number;
  voiceVolume: number;
  cartesiaStreamLlm: boolean;
  cartesiaBufferMs: number;
  voiceEndOfTurn: 'patient' | 'normal' | 'quick';
  activeTemplateId: string | null;
  ttsEngine: string;
  cartesiaVoiceId: string;
  outputMode: 'written' | 'spoken';
  personalize: boolean;
}

export const DEFAULT_CHAT_SETTINGS: ChatSettings = {
  systemPrompt:
    'You are a language learning coach for a Vellumora app. Help users improve pronunciation, intonation, vocabulary, and fluency. Be concise, practical, and encouraging. When explaining grammar or vocabulary, give examples.',
  useMemory: true,
  useOrchestrate: true,
  useWeb: true,
  writtenMaxTokens: 1024,
  voiceMaxTokens: 175,
  voiceIndex: 0,
  voiceSpeed: 1,
  voiceVolume: 1,
  cartesiaStreamLlm: false,
  cartesiaBufferMs: 200,
  voiceEndOfTurn: 'normal',
  activeTemplateId: null,
  ttsEngine: 'auto',
  cartesiaVoiceId: 'f786b574-daa5-4673-aa0c-cbe3e8534c02',
  outputMode: 'written',
  personalize: true,
};

export function readChatSettings(storage: KeyValueStorage): ChatSettings & { storedVoiceIndex: boolean } {
  let stored: Record<string, unknown> = {};
  try {
    const v = JSON.parse(storage.getItem(CHAT_SETTINGS_KEY) ?? '{}');
    if (v && typeof v === 'object' && !Array.isArray(v)) stored = v;
  } catch {
    /* defaults */
  }
  const out: Record<string, unknown> = { ...DEFAULT_CHAT_SETTINGS };
  for (const [k, d] of Object.entries(DEFAULT_CHAT_SETTINGS)) {
    const v = stored[k];
    if (v === undefined) continue;
    if (d === null ? v === null || typeof v === 'string' : typeof v === typeof d) out[k] = v;
  }
  return { ...(out as unknown as ChatSettings), storedVoiceIndex: typeof stored.voiceIndex === 'number' };
}

export function writeChatSettings(storage: KeyValueStorage, settings: ChatSettings): void {
  const { ...plain } = settings as ChatSettings & { storedVoiceIndex?: boolean };
  delete (plain as { storedVoiceIndex?: boolean }).storedVoiceIndex;
  storage.setItem(CHAT_SETTINGS_KEY, JSON.stringify(plain));
}

// Seconds of silence that end the learner's turn.
export const END_OF_TURN_SECONDS = { patient: 2.5, normal: 1.5, quick: 0.9 } as const;

// A voice session's options from the voice settings, around its prompt and opening turns.
export function voiceSessionOptions(
  settings: ChatSettings,
  session: { systemPrompt: string; initialMessages: { role: string; content: string }[]; saveTurns: boolean },
): VoiceSessionOptions {
  return {
    ...session,
    maxTokens: settings.voiceMaxTokens,
    voiceIndex: settings.voiceIndex,
    speed: settings.voiceSpeed,
    volume: settings.voiceVolume,
    ttsEngine: settings.ttsEngine,
    cartesiaVoiceId: settings.cartesiaVoiceId || null,
    streamLlm: settings.cartesiaStreamLlm,
    bufferDelayMs: settings.cartesiaBufferMs,
    accessToken: null,
    endOfTurn: settings.voiceEndOfTurn,
  };
}
