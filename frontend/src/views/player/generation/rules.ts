// Subtitle generation's rules: what a failed run means for the learner, which whisper models the
// model dialog offers and preselects, the stage texts, and which cloud languages are refused.

export type GenerationMethod = 'local' | 'cloud' | 'diarized';

export interface GenerationOptions {
  method: GenerationMethod;
  // A content-language code, or null for auto-detection.
  language: string | null;
  // Diarization only; null lets the service detect the count.
  numSpeakers: number | null;
}

export type GenerationFailure =
  | { kind: 'cancelled' }
  | { kind: 'needs-model'; multilingual: boolean }
  | { kind: 'error'; message: string };

export function classifyGenerationError(error: unknown): GenerationFailure {
  const text = String(error ?? '');
  if (text.includes('GENERATION_CANCELLED')) return { kind: 'cancelled' };
  if (text.includes('multilingual-model-missing')) return { kind: 'needs-model', multilingual: true };
  if (text.includes('no-model') || text.includes('no_whisper_model') || text.includes('No Whisper model found')) {
    return { kind: 'needs-model', multilingual: false };
  }
  return { kind: 'error', message: text };
}

// A failed run as the learner reads it. The cloud service's address is asked for first; when
// that cannot be had, the service is out of reach (most often: offline).
export function generationFailureText(tr: (key: string, vars?: Record<string, string>) => string, error: string): string {
  if (/Cloud prosody unavailable/.test(error)) return tr('gen_cloud_unreachable');
  return tr('gen_failed', { error });
}

export interface WhisperModel {
  id: string;
  size_mb: number;
  downloaded: boolean;
}

export const isEnglishOnlyModel = (id: string) => id.includes('.en');

// English-only models cannot transcribe another language, so they are hidden when a
// multilingual model is asked for.
export function dialogModels(models: readonly WhisperModel[], multilingual: boolean): WhisperModel[] {
  return multilingual ? models.filter((m) => !isEnglishOnlyModel(m.id)) : [...models];
}

export function preselectModel(shown: readonly WhisperModel[], multilingual: boolean): string {
  const ready = shown.find((m) => m.downloaded);
  if (ready) return ready.id;
  return multilingual ? 'base' : 'tiny.en';
}

export const MODEL_LABEL_KEYS: Record<string, string> = {
  'tiny.en': 'gen_model_tiny_en',
  'base.en': 'gen_model_base_en',
  'small.en': 'gen_model_small_en',
  'medium.en': 'gen_model_medium_en',
  base: 'gen_model_base',
  small: 'gen_model_small',
  medium: 'gen_model_medium',
  'large-v3': 'gen_model_large',
};

export function readWhisperModels(answer: unknown): WhisperModel[] {
  const list = Array.isArray(answer) ? answer : (answer as { models?: unknown } | null)?.models;
  if (!Array.isArray(list)) return [];
  return list
    .filter((m): m is Record<string, unknown> => !!m && typeof m === 'object' && typeof (m as { id?: unknown }).id === 'string')
    .map((m) => ({ id: m.id as string, size_mb: Number(m.size_mb) || 0, downloaded: m.downloaded === true }));
}

export const STAGE_KEYS: Record<string, string> = {
  extracting: 'gen_stage_extracting',
  transcribing: 'gen_stage_transcribing',
  saving: 'gen_stage_saving',
  done: 'gen_stage_done',
  error: 'gen_stage_error',
};

// A cloud method with a chosen language other than English needs that language's cloud
// transcription.
export function cloudLanguageRefused(method: GenerationMethod, language: string | null, cloudTranscribe: (code: string) => boolean): boolean {
  return method !== 'local' && language != null && language !== 'en' && !cloudTranscribe(language);
}
