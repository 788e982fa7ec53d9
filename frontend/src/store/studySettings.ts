import type { Invoke } from './appStore';
import { isPlainObject, readJson, type KeyValueStorage } from './storage';
import { apiOf } from '../api';

export const NEW_CARD_ORDERS = ['afterReviews', 'mixed', 'beforeReviews'] as const;
export const HELP_LANGUAGE_CHOICES = ['off', 'auto', 'en', 'ko', 'zh', 'ja'] as const;

export interface StudySettings {
  ttsEngine: string;
  voiceIndex: number;
  voiceSpeed: number;
  voiceVolume: number;
  cartesiaVoiceId: string;
  helpLang: string;
  autoTranslate: boolean;
  newPerDay: number;
  reviewsPerDay: number;
  newOrder: (typeof NEW_CARD_ORDERS)[number];
  newIgnoresReviewLimit: boolean;
}

export const DEFAULT_STUDY_SETTINGS: StudySettings = {
  ttsEngine: 'auto',
  voiceIndex: 0,
  voiceSpeed: 1,
  voiceVolume: 1,
  cartesiaVoiceId: '',
  helpLang: 'auto',
  autoTranslate: false,
  newPerDay: 20,
  reviewsPerDay: 200,
  newOrder: 'afterReviews',
  newIgnoresReviewLimit: false,
};

const KEY = 'vocab_study_settings_v1';
export const STUDY_SETTINGS_KEY = KEY;

export function loadStudySettings(storage: KeyValueStorage): StudySettings {
  const v = readJson<unknown>(storage, KEY);
  return isPlainObject(v) ? { ...DEFAULT_STUDY_SETTINGS, ...(v as Partial<StudySettings>) } : { ...DEFAULT_STUDY_SETTINGS };
}

async function sendStudySettings(invoke: Invoke, s: StudySettings): Promise<void> {
  await apiOf(invoke).tts.cardTtsSetSpec({
    engine: s.ttsEngine,
    voiceIndex: s.voiceIndex,
    speed: s.voiceSpeed,
    volume: s.voiceVolume,
    cartesiaVoiceId: s.cartesiaVoiceId ? s.cartesiaVoiceId : null,
  });
  await apiOf(invoke).study.studyLimitsSet({
    limits: {
      newPerDay: s.newPerDay,
      reviewsPerDay: s.reviewsPerDay,
      newOrder: s.newOrder,
      newIgnoresReviewLimit: s.newIgnoresReviewLimit,
    },
  });
}

// Kept in browser storage only once the back end took them: a refused save leaves the stored
// settings as they were, so the dialog's error is not contradicted by its next opening.
export async function saveStudySettings(invoke: Invoke, storage: KeyValueStorage, s: StudySettings): Promise<void> {
  await sendStudySettings(invoke, s);
  storage.setItem(KEY, JSON.stringify(s));
}

export async function syncStudySettings(invoke: Invoke, storage: KeyValueStorage): Promise<void> {
  try {
    await sendStudySettings(invoke, loadStudySettings(storage));
  } catch (e) {
    console.warn('Card TTS spec sync failed:', e);
  }
}
