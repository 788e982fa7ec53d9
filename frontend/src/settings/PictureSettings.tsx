// Pictures for vocabulary cards: which service draws them, in which style and quality, with
// which model. Each change is applied at once and saved; the back end's answer is what shows.
import { useEffect, useState } from 'react';
import { useT } from '../i18n/useT';
import { useApp } from '../store';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import type { PictureSettings as PictureSettingsRecord } from '../api/vocabulary';
import './messages';

const BACKENDS: [PictureSettingsRecord['backend'], string][] = [
  ['openai', 'OpenAI'],
  ['gemini', 'Gemini'],
];
const STYLES: [PictureSettingsRecord['style'], string][] = [
  ['line_drawing', 'settings_pictures_style_line'],
  ['illustration', 'settings_pictures_style_illustration'],
  ['photo', 'settings_pictures_style_photo'],
];
const QUALITIES: [PictureSettingsRecord['quality'], string][] = [
  ['low', 'settings_pictures_quality_low'],
  ['medium', 'settings_pictures_quality_medium'],
  ['high', 'settings_pictures_quality_high'],
];

// Switching the service clears the model: a model name belongs to one service.
export function changePictureSettings(cur: PictureSettingsRecord, change: Partial<PictureSettingsRecord>): PictureSettingsRecord {
  const next = { ...cur, ...change };
  if (change.backend && change.backend !== cur.backend) next.model = '';
  return next;
}

function Editor({ initial }: { initial: PictureSettingsRecord }) {
  const tr = useT();
  const keys = useApp((s) => s.keyStatus);
  const [settings, setSettings] = useState(initial);
  const [model, setModel] = useState(initial.model ?? '');
  const [error, setError] = useState('');
  useEffect(() => setModel(settings.model ?? ''), [settings.model]);
  const apply = async (change: Partial<PictureSettingsRecord>) => {
    const next = changePictureSettings(settings, change);
    setSettings(next);
    setError('');
    try {
      const stored = await api.vocabulary.imageSettingsSet({ settings: next });
      if (stored && typeof stored === 'object') setSettings(stored);
    } catch (e) {
      // Nothing was stored: the controls show what still is.
      setSettings(settings);
      setError(errorText(e));
    }
  };
  const providerName = settings.backend === 'gemini' ? 'Gemini' : 'OpenAI';
  const keySet = settings.backend === 'gemini' ? keys.gemini : keys.openai;
  return (
    <>
      {!keySet && (
        <p className="muted" data-testid="settings-pictures-no-key">
          {tr('settings_pictures_no_key', { provider: providerName })}
        </p>
      )}
      <div className="settings-field">
        <span>{tr('settings_pictures_provider')}</span>
        <span className="segmented">
          {BACKENDS.map(([id, label]) => (
            <button key={id} type="button" aria-pressed={settings.backend === id} className={settings.backend === id ? 'active' : ''} onClick={() => void apply({ backend: id })} data-testid={`settings-pictures-backend-${id}`}>
              {label}
            </button>
          ))}
        </span>
      </div>
      <div className="settings-field">
        <span>{tr('settings_pictures_style')}</span>
        <span className="segmented">
          {STYLES.map(([id, key]) => (
            <button key={id} type="button" aria-pressed={settings.style === id} className={settings.style === id ? 'active' : ''} onClick={() => void apply({ style: id })} data-testid={`settings-pictures-style-${id}`}>
              {tr(key)}
            </button>
          ))}
        </span>
      </div>
      {settings.backend === 'openai' && (
        <div className="settings-field">
          <span>{tr('settings_pictures_quality')}</span>
          <span className="segmented">
            {QUALITIES.map(([id, key]) => (
              <button key={id} type="button" aria-pressed={settings.quality === id} className={settings.quality === id ? 'active' : ''} onClick={() => void apply({ quality: id })} data-testid={`settings-pictures-quality-${id}`}>
                {tr(key)}
              </button>
            ))}
          </span>
        </div>
      )}
      <label className="settings-field">
        <span>{tr('settings_pictures_model')}</span>
        <input
          type="text"
          value={model}
          placeholder={tr('settings_pictures_model_placeholder')}
          onChange={(e) => setModel(e.target.value)}
          onBlur={() => {
            const trimmed = model.trim();
            if (trimmed !== (settings.model ?? '')) void apply({ model: trimmed });
          }}
          data-testid="settings-pictures-model"
        />
      </label>
      {error && (
        <p className="error" data-testid="settings-pictures-error">
          {error}
        </p>
      )}
    </>
  );
}

export function PictureSettings() {
  const tr = useT();
  const [state, retry] = useLoader(() => api.vocabulary.imageSettingsGet());
  return (
    <div className="settings-field" data-testid="settings-pictures">
      <strong>{tr('settings_pictures_title')}</strong>
      <p className="muted">{tr('settings_pictures_hint')}</p>
      <Loaded state={state} retry={retry}>
        {(s) => <Editor initial={s} />}
      </Loaded>
    </div>
  );
}
