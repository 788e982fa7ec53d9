// Voice chat: a spoken session with the model, the microphone frames the page captures, and the
// recording saved when it ends.
import type { Invoke } from './call';

export interface VoiceSessionOptions {
  systemPrompt: string;
  initialMessages: { role: string; content: string }[];
  maxTokens: number;
  voiceIndex: number;
  speed: number;
  volume: number;
  ttsEngine: string;
  cartesiaVoiceId: string | null;
  streamLlm: boolean;
  bufferDelayMs: number;
  saveTurns: boolean;
  accessToken: string | null;
  endOfTurn: string;
}

export interface VoiceSessionSummary {
  videoId: number;
  userTranscript: string;
  aiTranscript: string;
  segmentCount: number;
  // Always null: the summary carries no measurements of its own.
  acoustic: null;
}

// What the learner's speech was measured at.
export interface AcousticFeatures {
  speechRateWpm: number | null;
  longPauseCount: number;
  avgPauseMs: number | null;
  fillerCount: number;
  userSpeechSeconds: number | null;
  userWordCount: number;
}

// The model's IELTS-style verdict: a band (0..9) and feedback per criterion, and the acoustic
// measurements when it had them.
export interface VoiceEval {
  fluencyBand: number | null;
  fluencyFeedback: string;
  lexicalBand: number | null;
  lexicalFeedback: string;
  grammarBand: number | null;
  grammarFeedback: string;
  pronunciationBand: number | null;
  pronunciationFeedback: string;
  overallBand: number | null;
  overallFeedback: string;
  acoustic?: AcousticFeatures;
}

export function voiceClient(call: Invoke) {
  return {
    voiceSessionStart: (a: VoiceSessionOptions) => call<null>('voice_session_start', a as unknown as Record<string, unknown>),
    voiceSessionStop: () => call<null>('voice_session_stop', {}),
    voiceInterrupt: () => call<null>('voice_interrupt', {}),
    voiceForceTurn: () => call<null>('voice_force_turn', {}),
    voiceHfpFrame: (a: { samples: number[]; sampleRate: number }) => call<null>('voice_hfp_frame', a),
    // What the session's model reads beside the conversation (a lesson's material); cleared when
    // the session stops.
    voiceSetDocContext: (a: { text: string }) => call<null>('voice_set_doc_context', a),
    voiceGetSavePath: () => call<string | null>('voice_get_save_path', {}),
    voiceSetSavePath: (a: { path: string }) => call<null>('voice_set_save_path', a),
    // Answers the folder and the session's label, the stem of the files written.
    voiceAutoSave: (a: { dir: string }) => call<string[]>('voice_auto_save', a),
    // The saved session into the library, with subtitles made from its recording.
    voiceSessionRegisterAndTranscribe: (a: { savePath: string; sessionLabel: string; userSpeakerId: string | null; aiSpeakerId: string | null }) =>
      call<VoiceSessionSummary>('voice_session_register_and_transcribe', a),
    // The model's evaluation of what the learner said.
    voiceLlmEval: (a: { transcript: string; acoustic: null }) => call<VoiceEval>('voice_llm_eval', a),
    // The evaluation written up as a study note for the session's media, with words worth a card.
    voiceSessionFinalize: (a: { videoId: number; eval: VoiceEval }) =>
      call<{ candidateWords: string[]; studyNoteMarkdown: string }>('voice_session_finalize', a as unknown as Record<string, unknown>),
    // Dictation: the start records until the stop names the same session, then answers the text.
    voiceInputStart: (a: { sessionId: number }) => call<string>('voice_input_start', a),
    voiceInputStop: (a: { sessionId: number }) => call<null>('voice_input_stop', a),
  };
}
