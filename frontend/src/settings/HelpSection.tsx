// Help: who the program is, its release notes, support by mail, where its shortcuts are, the
// tour again, and the notices of the system packages it runs (Debian's FFmpeg and eSpeak NG),
// each with the way to its source.
import { useEffect, useState } from 'react';
import appIcon from '../assets/app-icon.svg';
import { contactSupport } from '../app/useFrameEvents';
import { emitPageEvent, TOUR_REPLAY_EVENT } from '../bridge/event';
import { ReleaseNotesModal } from '../companions/ReleaseNotes';
import { allNotes } from '../companions/releaseNotes';
import { getVersion } from '../bridge/shell';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { errorText } from './useLoader';
import { api } from '../api';
import './messages';

export { TOUR_REPLAY_EVENT };

export const OPEN_SOURCE = [
  { id: 'ffmpeg', name: 'FFmpeg', package: 'ffmpeg', licence: 'GNU GPL 2.0 or later', source: 'https://sources.debian.org/src/ffmpeg/' },
  { id: 'espeak-ng', name: 'eSpeak NG', package: 'espeak-ng', licence: 'GNU GPL 3.0 or later', source: 'https://sources.debian.org/src/espeak-ng/' },
];

export function HelpSection() {
  const tr = useT();
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [notesOpen, setNotesOpen] = useState(false);
  const uiLang = useApp((s) => s.uiLang);
  useEffect(() => {
    let live = true;
    getVersion().then(
      (v) => live && setVersion(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const open = async (url: string) => {
    setError('');
    try {
      await api.media.openUrl({ url });
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-stack">
      <div className="settings-about">
        <img src={appIcon} alt="" width={48} height={48} />
        <div>
          <strong>Vellumora</strong>
          <div className="muted" data-testid="settings-help-version">
            {tr('settings_help_version', { version: version ?? '—' })}
          </div>
        </div>
      </div>
      <div className="settings-row-start">
        <button type="button" onClick={() => appStore.getState().openSettings('shortcuts')} data-testid="settings-help-shortcuts">
          {tr('settings_help_shortcuts')}
        </button>
        <button
          type="button"
          onClick={() => {
            // The tour is shown over the frame, not behind this window.
            appStore.getState().closeSettings();
            emitPageEvent(TOUR_REPLAY_EVENT);
          }}
          data-testid="settings-help-tour"
        >
          {tr('settings_help_tour')}
        </button>
        <button type="button" onClick={() => setNotesOpen(true)} data-testid="settings-help-notes">
          {tr('settings_help_release_notes')}
        </button>
        <button type="button" onClick={() => void contactSupport()} data-testid="settings-help-support">
          {tr('settings_help_support')}
        </button>
      </div>
      {notesOpen && <ReleaseNotesModal entries={allNotes(uiLang)} onClose={() => setNotesOpen(false)} />}
      <strong>{tr('settings_help_open_source')}</strong>
      {OPEN_SOURCE.map((p) => (
        <div key={p.id} className="settings-row" data-testid={`settings-oss-${p.id}`}>
          <span>
            {tr('settings_oss_notice', { name: p.name, package: p.package, licence: p.licence })}
          </span>
          <button type="button" onClick={() => void open(p.source)} data-testid={`settings-oss-source-${p.id}`}>
            {tr('settings_oss_view_source')}
          </button>
        </div>
      ))}
      {error && <p className="error">{error}</p>}
    </div>
  );
}
