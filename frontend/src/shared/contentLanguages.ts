import type { Invoke } from '../store/appStore';

export const CONTENT_LANG_CODES = ['en', 'es', 'fr', 'de', 'it', 'ja', 'ko', 'zh'] as const;

export interface ContentLanguage {
  code: string;
  labelEn: string;
  labelNative: string;
  azureLocale?: string;
  [k: string]: unknown;
}

type Listener = (videoId: number) => void;

// The content languages are asked once per page life; a failed request is asked again next time.
export function createContentLanguages(invoke: Invoke) {
  let pending: Promise<ContentLanguage[]> | null = null;
  let list: ContentLanguage[] = [];
  const listeners = new Set<Listener>();
  const contentLanguages = (): Promise<ContentLanguage[]> => {
    if (!pending) {
      pending = invoke<ContentLanguage[]>('content_langs', {}).then(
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
    studyLanguageOf: (videoId: number) => invoke<string>('resolve_study_lang', { videoId }),
    setStudyLanguage: async (videoId: number, lang: string) => {
      await invoke('video_set_study_lang', { videoId, lang });
      for (const l of [...listeners]) l(videoId);
    },
    onStudyLanguageChanged: (listener: Listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
