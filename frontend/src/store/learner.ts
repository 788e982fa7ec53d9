// Help language and the learner's level per study language.

const AUTO_HELP = ['en', 'ko', 'zh', 'ja'];

export function helpLanguage(choice: string, uiLang: string): string | null;
export function helpLanguage(choice: string, uiLang: string, fallback: string): string;
export function helpLanguage(choice: string, uiLang: string, fallback?: string): string | null {
  let out: string | null;
  if (choice === 'off') out = null;
  else if (choice === 'auto') out = AUTO_HELP.includes(uiLang) ? uiLang : 'en';
  else out = choice;
  return out ?? fallback ?? null;
}

export interface LevelProfile {
  level?: string | null;
  levels?: Record<string, string>;
  [k: string]: unknown;
}

// English keeps its level in the old `level` field; other languages in `levels`.
export function levelOf(profile: LevelProfile | null | undefined, lang: string): string | null {
  if (!profile) return null;
  if (lang === 'en') return profile.level || null;
  return profile.levels?.[lang] || null;
}

export function withLevel(profile: LevelProfile, lang: string, level: string): LevelProfile {
  const levels = { ...(profile.levels ?? {}) };
  if (lang === 'en') {
    delete levels.en;
    return { ...profile, level, levels };
  }
  if (level) levels[lang] = level;
  else delete levels[lang];
  return { ...profile, levels };
}

export function levelForExtraction(chain: string[] | null | undefined, profile: LevelProfile | null | undefined, lang: string): string {
  if (lang === 'en' && chain && chain.length > 0) return chain[chain.length - 1];
  return levelOf(profile, lang) ?? 'unknown';
}
