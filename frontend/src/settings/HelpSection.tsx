// Help: who the program is, its release notes, support by mail, where its shortcuts are, the
// tour again, the notices of the system packages it runs (Debian's FFmpeg and eSpeak NG), each
// with the way to its source, and those of the word data built into it (the CEFR-J word list's
// citation and WordNet's copyright notice, which their terms ask to be shown with every copy).
import { useEffect, useState } from 'react';
import appIcon from '../assets/app-icon.svg';
import { contactSupport } from '../shared/contactSupport';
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

// The notices are the data's own texts, shown as their owners wrote them (not translated).
export const WORD_DATA = [
  {
    id: 'cefrj',
    name: 'CEFR-J Wordlist',
    notice: [
      'The CEFR-J Wordlist Version 1.5. Compiled by Yukio Tono, Tokyo University of Foreign Studies. Retrieved from http://www.cefr-j.org/download.html on 1/20/2020.',
      'The copyright belongs to Tono Laboratory at TUFS (Tokyo University of Foreign Studies). Neither CEFR-J nor Open Language Profiles is responsible or liable for any inaccuracies in the dataset or any damage resulting from using it.',
    ],
  },
  {
    id: 'wordnet',
    name: 'WordNet 3.0',
    notice: [
      'This software and database is being provided to you, the LICENSEE, by Princeton University under the following license. By obtaining, using and/or copying this software and database, you agree that you have read, understood, and will comply with these terms and conditions.:',
      'Permission to use, copy, modify and distribute this software and database and its documentation for any purpose and without fee or royalty is hereby granted, provided that you agree to comply with the following copyright notice and statements, including the disclaimer, and that the same appear on ALL copies of the software, database and documentation, including modifications that you make for internal use or for distribution.',
      'WordNet 3.0 Copyright 2006 by Princeton University. All rights reserved.',
      'THIS SOFTWARE AND DATABASE IS PROVIDED "AS IS" AND PRINCETON UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES, EXPRESS OR IMPLIED. BY WAY OF EXAMPLE, BUT NOT LIMITATION, PRINCETON UNIVERSITY MAKES NO REPRESENTATIONS OR WARRANTIES OF MERCHANT- ABILITY OR FITNESS FOR ANY PARTICULAR PURPOSE OR THAT THE USE OF THE LICENSED SOFTWARE, DATABASE OR DOCUMENTATION WILL NOT INFRINGE ANY THIRD PARTY PATENTS, COPYRIGHTS, TRADEMARKS OR OTHER RIGHTS.',
      'The name of Princeton University or Princeton may not be used in advertising or publicity pertaining to distribution of the software and/or database. Title to copyright in this software, database and any associated documentation shall at all times remain with Princeton University and LICENSEE agrees to preserve same.',
    ],
  },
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
      <strong>{tr('settings_help_word_data')}</strong>
      {WORD_DATA.map((d) => (
        <div key={d.id} className="settings-notice" data-testid={`settings-data-${d.id}`}>
          <span>{tr('settings_data_notice', { name: d.name })}</span>
          {d.notice.map((p) => (
            <p key={p} className="muted">
              {p}
            </p>
          ))}
        </div>
      ))}
      {error && <p className="error">{error}</p>}
    </div>
  );
}
