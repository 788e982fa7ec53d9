// The learner profile: the level per study language, goals, topics and notes, kept as one JSON
// record in the "learner_profile" setting. Every reader and writer of the record goes through
// here, so each reads it the same way.
import { apiOf, type Invoke } from '../api';
import { levelOf, withLevel, type LevelProfile } from '../store/learner';

const KEY = 'learner_profile';

export interface LearnerProfile extends LevelProfile {
  goals?: string;
  topics?: string[];
  notes?: string;
}

// The stored text as a record: {} when nothing is stored, null when what is stored is not one.
export function parseLearnerProfile(raw: unknown): LearnerProfile | null {
  if (raw == null || raw === '') return {};
  try {
    const v = typeof raw === 'string' ? JSON.parse(raw) : null;
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

// Rejects when the setting cannot be read; null for a stored text that is not a record.
export async function loadLearnerProfile(invoke: Invoke): Promise<LearnerProfile | null> {
  return parseLearnerProfile(await apiOf(invoke).settings.settingGet({ key: KEY }));
}

// Stores the whole record.
export async function storeLearnerProfile(invoke: Invoke, profile: LearnerProfile): Promise<void> {
  await apiOf(invoke).settings.settingSet({ key: KEY, value: JSON.stringify(profile) });
}

// The learner's level for a study language as the learner profile keeps it; "" when not set.
export async function profileLevel(invoke: Invoke, lang: string): Promise<string> {
  return (levelOf(await loadLearnerProfile(invoke), lang) ?? '').toUpperCase();
}

// Stores the level in the profile as read just before, so fields written elsewhere meanwhile
// are kept; a profile that cannot be read is not overwritten.
export async function saveProfileLevel(invoke: Invoke, lang: string, level: string): Promise<void> {
  const p = await loadLearnerProfile(invoke);
  if (!p) throw new Error('the learner profile could not be read');
  await storeLearnerProfile(invoke, withLevel(p, lang, level));
}
