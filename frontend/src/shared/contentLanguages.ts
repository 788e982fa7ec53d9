import type { Invoke } from '../store/appStore';
import { apiOf } from '../api';
import type { ContentLanguage } from '../api/settings';
export type { ContentLanguage };

export const CONTENT_LANG_CODES = ['en', 'es', 'fr', 'de', 'it', 'ja', 'ko', 'zh'] as const;

type Listener = (videoId: number) => void;

// The content languages are asked once per page life; a failed request is asked again next time.
export function createContentLanguages(invoke: Invoke) {
  const settings = apiOf(invoke).settings;
  let pending: Promise<ContentLanguage[]> | null = null;
  let list: ContentLanguage[] = [];
  const listeners = new Set<Listener>();
  const contentLanguages = (): Promise<ContentLanguage[]> => {
    if (!pending) {
      pending = settings.contentLangs().then(
        (langs) => (list = Array.isArray(langs) ? langs : []),
        (e) => {
          pending = null;
          throw e;
        },
      );
    }
    return pending;
  };
  const contentLanguage = (code: string) => list.find((l) => l.code === code) ?? null;
  return {
    contentLanguages,
    contentLanguage,
    azureLocaleOf: (code: string) => contentLanguage(code)?.azureLocale || 'en-US',
    studyLanguageOf: (videoId: number) => settings.resolveStudyLang({ videoId }),
    setStudyLanguage: async (videoId: number, lang: string) => {
      await settings.videoSetStudyLang({ videoId, lang });
      for (const l of [...listeners]) l(videoId);
    },
    onStudyLanguageChanged: (listener: Listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
