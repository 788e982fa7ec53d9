import { describe, expect, it } from 'vitest';
import { t } from '../i18n/t';
import { UI_LANGS } from '../i18n/languages';
import { learnerError, sectionError, shownError } from './learnerText';

const tr = (key: string, vars?: Record<string, string | number>) => t('en', key, vars);

describe('failures told to the learner', () => {
  it.each([
    ['No default input device', /^No microphone was found\. .*Dictation works without a microphone\.$/],
    ['Coverage: dictionary.db not found at /home/me/.local/share/x/dictionary.db', /^The word dictionary is not installed on this machine/],
    ['No Whisper model found', /^No speech recognition model is installed: download one under “Transcription \(Whisper\)” in Settings → AI → AI Models\.$/],
    ['no_whisper_model', /^No speech recognition model is installed: /],
    ['multilingual-model-missing: no multilingual Whisper model installed (language: ko)', /^No speech recognition model for this language is installed: download one marked “Any language” under “Transcription \(Whisper\)” in Settings → AI → AI Models\.$/],
  ])('%s', (raw, want) => {
    const text = learnerError(tr, raw)!;
    expect(text).toMatch(want);
    expect(text).not.toMatch(/\/home|tool_permissions_list|dictionary\.db/);
  });

  it("names where to get a speech model in every language, in the window's own words", () => {
    const italian = (key: string, vars?: Record<string, string | number>) => t('it', key, vars);
    expect(learnerError(italian, 'No Whisper model found')).toBe(
      'Nessun modello di riconoscimento vocale è installato: scaricane uno nella sezione “Trascrizione (Whisper)” di Impostazioni → IA → Modelli IA.',
    );
    for (const lang of UI_LANGS) {
      const say = (key: string, vars?: Record<string, string | number>) => t(lang, key, vars);
      const text = learnerError(say, 'No Whisper model found')!;
      expect(text, lang).not.toContain('No Whisper model found');
      expect(text, lang).toContain(say('settings_ai_models'));
      expect(text, lang).toContain(say('settings_engine_whisper'));
    }
  });

  it('a section without its commands is not available yet; a single missing command keeps its text', () => {
    expect(sectionError(tr, 'tool_permissions_list: not available in this build')).toBe('This section is not available yet.');
    expect(learnerError(tr, 'pron_record_start: not available in this build')).toBeNull();
  });

  it('keeps any other failure as it is', () => {
    expect(learnerError(tr, 'disk full')).toBeNull();
    expect(shownError(tr, 'disk full')).toBe('disk full');
  });
});
