// The settings table, the content languages and the study language of an item.
import type { Invoke } from './call';

// A content language as `content_langs` lists it.
export interface ContentLanguage {
  code: string;
  labelEn: string;
  labelNative: string;
  azureLocale: string;
  // Which features the page offers for the language.
  caps: {
    mining: boolean;
    dictation: boolean;
    prosody: boolean;
    lexical: boolean;
    cloudTranscribe: boolean;
    kokoro: boolean;
    ielts: boolean;
    phrasal: boolean;
  };
}

export function settingsClient(call: Invoke) {
  return {
    contentLangs: () => call<ContentLanguage[]>('content_langs', {}),
    learnerLanguages: () => call<string[]>('learner_languages', {}),
    // The language in effect for an item: its own choice, else its main track's, else the
    // learner's default.
    resolveStudyLang: (a: { videoId: number }) => call<string>('resolve_study_lang', a),
    settingGet: (a: { key: string }) => call<string | null>('setting_get', a),
    settingSet: (a: { key: string; value: string }) => call<null>('setting_set', a),
    // A null language clears the item's own choice.
    videoSetStudyLang: (a: { videoId: number; lang: string | null }) => call<null>('video_set_study_lang', a),
  };
}
