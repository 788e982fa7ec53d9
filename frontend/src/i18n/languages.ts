export const UI_LANGS = ['en', 'ko', 'zh', 'ja', 'it'] as const;
export type UiLang = (typeof UI_LANGS)[number];

export const UI_LANG_NAMES: Record<UiLang, { native: string; english: string }> = {
  en: { native: 'English', english: 'English' },
  ko: { native: '한국어', english: 'Korean' },
  zh: { native: '中文', english: 'Chinese' },
  ja: { native: '日本語', english: 'Japanese' },
  it: { native: 'Italiano', english: 'Italian' },
};

export function isUiLang(v: unknown): v is UiLang {
  return typeof v === 'string' && (UI_LANGS as readonly string[]).includes(v);
}
