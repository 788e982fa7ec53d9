// General: the version and update line, automatic updates, the theme, the interface language
// and the study language new media start with.
import { useEffect, useState } from 'react';
import { getVersion } from '../bridge/shell';
import { checkForUpdate, installUpdate } from '../shared/updateService';
import { formatNumber } from '../i18n/format';
import { UI_LANG_NAMES, UI_LANGS, isUiLang } from '../i18n/languages';
import { useT } from '../i18n/useT';
import type { ContentLanguage } from '../shared/contentLanguages';
import { appStore, useApp } from '../store';
import type { Theme } from '../store/slices/application';
import { LeaderboardParticipation } from './LeaderboardParticipation';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import './messages';

// "Native (English)", or the name alone when both are the same.
export function languageLabel(native: string, english: string): string {
  return !native || native === english ? english || native : `${native} (${english})`;
}

const THEMES: { id: Theme; key: string }[] = [
  { id: 'system', key: 'settings_theme_system' },
  { id: 'light', key: 'settings_theme_light' },
  { id: 'dark', key: 'settings_theme_dark' },
];

let contentLangs: Promise<ContentLanguage[]> | null = null;
function loadContentLangs(): Promise<ContentLanguage[]> {
  if (!contentLangs) {
    contentLangs = api.settings.contentLangs().then(
      (l) => (Array.isArray(l) ? l : []),
      (e) => {
        contentLangs = null;
        throw e;
      },
    );
  }
  return contentLangs;
}
export function resetContentLangsForTests() {
  contentLangs = null;
}

function UpdateLine({ version }: { version: string }) {
  const tr = useT();
  const phase = useApp((s) => s.updatePhase);
  const lang = useApp((s) => s.uiLang);
  const busy = ['checking', 'downloading', 'installing', 'restarting'].includes(phase.kind);
  let status = '';
  if (phase.kind === 'checking') status = tr('settings_update_checking');
  else if (phase.kind === 'available') status = `${tr('settings_update_available')} ${phase.version}`;
  else if (phase.kind === 'up-to-date') status = tr('settings_update_latest');
  else if (phase.kind === 'error') status = tr('settings_update_error');
  else if (phase.kind === 'downloading') {
    status = phase.total
      ? tr('update_downloading', {
          version: phase.version,
          percent: Math.floor((phase.downloaded / phase.total) * 100),
          downloaded: formatNumber(lang, phase.downloaded / 1048576, 1),
          total: formatNumber(lang, phase.total / 1048576, 1),
        })
      : tr('update_downloading_unknown', { version: phase.version, downloaded: formatNumber(lang, phase.downloaded / 1048576, 1) });
  } else if (phase.kind === 'installing') status = tr('update_installing', { version: phase.version });
  else if (phase.kind === 'restarting') status = tr('update_restarting');
  return (
    <div className="settings-row">
      <div>
        <div>
          {tr('settings_version')} <span data-testid="settings-version">{version}</span>
        </div>
        {status && (
          <div className="muted" data-testid="settings-update-status" aria-live="polite">
            {status}
          </div>
        )}
        {phase.kind === 'downloading' && phase.total ? (
          <progress max={phase.total} value={phase.downloaded} />
        ) : null}
      </div>
      <button
        type="button"
        disabled={busy}
        data-testid="settings-update-button"
        onClick={() => void (phase.kind === 'available' ? installUpdate() : checkForUpdate())}
      >
        {phase.kind === 'available' ? tr('settings_update_to', { version: phase.version }) : tr('settings_update_check')}
      </button>
    </div>
  );
}

function StudyLanguage() {
  const tr = useT();
  const [current, setCurrent] = useState<string | null>(null);
  const [langs, setLangs] = useState<ContentLanguage[] | null>(null);
  const [error, setError] = useState('');
  useEffect(() => {
    let live = true;
    api.settings.settingGet({ key: 'target_language' }).then(
      (v) => live && setCurrent(v || 'en'),
      () => live && setCurrent('en'),
    );
    loadContentLangs().then(
      (l) => live && setLangs(l),
      (e) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  const value = current ?? 'en';
  // A failed write must not look stored: the previous choice comes back with the reason.
  const choose = async (code: string) => {
    const before = value;
    setCurrent(code);
    setError('');
    try {
      await api.settings.settingSet({ key: 'target_language', value: code });
    } catch (e) {
      setCurrent(before);
      setError(errorText(e));
    }
  };
  const ready = langs !== null && current !== null;
  return (
    <div className="settings-field">
      <label htmlFor="settings-study-language">{tr('settings_study_language')}</label>
      <p className="muted">{tr('settings_study_language_hint')}</p>
      <select
        id="settings-study-language"
        data-testid="settings-study-language"
        disabled={!ready}
        value={ready ? value : '__pending'}
        onChange={(e) => void choose(e.target.value)}
      >
        {ready ? (
          <>
            {!langs.some((l) => l.code === value) && <option value={value}>{value.toUpperCase()}</option>}
            {langs.map((l) => (
              <option key={l.code} value={l.code}>
                {languageLabel(l.labelNative, l.labelEn)}
              </option>
            ))}
          </>
        ) : (
          <option value="__pending">{value.toUpperCase()}</option>
        )}
      </select>
      {error && (
        <p className="error" role="status" data-testid="settings-study-language-error">
          {error}
        </p>
      )}
    </div>
  );
}

export function GeneralSection() {
  const tr = useT();
  const theme = useApp((s) => s.theme);
  const uiLang = useApp((s) => s.uiLang);
  const autoUpdate = useApp((s) => s.autoUpdate);
  const [state, retry] = useLoader(() => getVersion());
  return (
    <Loaded state={state} retry={retry}>
      {(version) => (
        <div className="settings-stack">
          <UpdateLine version={version} />
          <label className="settings-check">
            <input
              type="checkbox"
              checked={autoUpdate}
              onChange={(e) => appStore.getState().setAutoUpdate(e.target.checked)}
              data-testid="settings-auto-update"
            />
            <span>
              {tr('settings_auto_update')}
              <span className="muted"> — {tr('settings_auto_update_hint')}</span>
            </span>
          </label>
          <LeaderboardParticipation />
          <div className="settings-field">
            <span>{tr('settings_appearance')}</span>
            <div className="segmented" role="group" aria-label={tr('settings_appearance')}>
              {THEMES.map((x) => (
                <button
                  key={x.id}
                  type="button"
                  aria-pressed={theme === x.id}
                  className={theme === x.id ? 'active' : ''}
                  onClick={() => appStore.getState().setTheme(x.id)}
                  data-testid={`settings-theme-${x.id}`}
                >
                  {tr(x.key)}
                </button>
              ))}
            </div>
          </div>
          <div className="settings-field">
            <label htmlFor="settings-ui-language">{tr('settings_ui_language')}</label>
            <select
              id="settings-ui-language"
              data-testid="settings-ui-language"
              value={uiLang}
              onChange={(e) => isUiLang(e.target.value) && appStore.getState().setUiLang(e.target.value)}
            >
              {UI_LANGS.map((l) => (
                <option key={l} value={l}>
                  {languageLabel(UI_LANG_NAMES[l].native, UI_LANG_NAMES[l].english)}
                </option>
              ))}
            </select>
          </div>
          <StudyLanguage />
        </div>
      )}
    </Loaded>
  );
}
