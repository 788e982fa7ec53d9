// The names of the settings window's places that other parts of the page point the learner to
// ("download one under “Transcription (Whisper)” in Settings → AI → AI Models"), registered here,
// below both, so that the window and those parts say them in the same words.
import { registerMessages } from '../i18n/messages';

registerMessages({
  settings_nav_ai: { en: 'AI', ko: 'AI', zh: 'AI', ja: 'AI', it: 'IA', same: ['ko', 'zh', 'ja'] },
  settings_ai_models: { en: 'AI Models', ko: 'AI 모델', zh: 'AI 模型', ja: 'AIモデル', it: 'Modelli IA' },
  settings_engine_whisper: { en: 'Transcription (Whisper)', ko: '받아 적기(Whisper)', zh: '转写（Whisper）', ja: '文字起こし（Whisper）', it: 'Trascrizione (Whisper)' },
  settings_model_lang_any: { en: 'Any language', ko: '모든 언어', zh: '任意语言', ja: 'すべての言語', it: 'Qualsiasi lingua' },
});
