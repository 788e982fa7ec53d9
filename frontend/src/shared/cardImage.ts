import type { Invoke } from '../store/appStore';
import { t } from '../i18n/t';
import type { UiLang } from '../i18n/languages';
import { apiOf } from '../api';

export const PICTURE_TEMPLATES = ['moment', 'dialogue', 'before_after', 'timeline', 'contrast', 'sequence', 'labelled', 'thought'] as const;
export const PICTURE_BACKENDS = { openai: 'OpenAI', gemini: 'Gemini' } as const;
export const PICTURE_QUALITIES = ['low', 'medium', 'high'] as const;

export function createCardImageClient(invoke: Invoke) {
  const vocabulary = apiOf(invoke).vocabulary;
  return {
    brief: (cardId: number, template: string | null) => vocabulary.vocabCardImageBrief({ cardId, template }),
    draw: (cardId: number, brief: unknown, scene: unknown, replace: boolean, style: unknown) =>
      vocabulary.vocabCardImageDraw({ cardId, brief, scene, replace, style }),
    setLayer: (cardId: number, layer: unknown) => vocabulary.vocabCardImageSetLayer({ cardId, layer }),
    cancel: (cardId: number) => vocabulary.vocabCardImageCancel({ cardId }),
    info: (cardId: number) => vocabulary.vocabCardImageInfo({ cardId }),
  };
}

export type CardImageFailure =
  | { kind: 'cancelled' }
  | { kind: 'refused'; message: string; reason: string }
  | { kind: 'message'; message: string };

const CODES: Record<string, string> = {
  'no-answer': 'cardimg_no_answer',
  busy: 'cardimg_busy',
  'has-media': 'cardimg_has_media',
  'not-drawable': 'cardimg_not_drawable',
  'template-unplannable': 'cardimg_template_unplannable',
  'invalid-layer': 'cardimg_invalid_layer',
  'no-generated-image': 'cardimg_no_generated_image',
  'no-template': 'cardimg_no_template',
};

export function readCardImageFailure(lang: UiLang, error: string, template = ''): CardImageFailure {
  if (error === 'cancelled') return { kind: 'cancelled' };
  const key = CODES[error];
  if (key) return { kind: 'message', message: t(lang, key, { template }) };
  if (error.startsWith('refused:')) {
    return { kind: 'refused', message: t(lang, 'cardimg_refused'), reason: error.slice('refused:'.length).trim() };
  }
  return { kind: 'message', message: error };
}
