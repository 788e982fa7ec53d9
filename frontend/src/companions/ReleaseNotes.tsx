// "What's new" at start: once per new version, listing what changed since the last one seen.
import { useEffect, useState } from 'react';
import { getVersion } from '../bridge/shell';
import { Modal } from '../shared/Modal';
import { useT } from '../i18n/useT';
import { useApp } from '../store';
import { browserStorage } from '../store/storage';
import { noteEntries, notesToShow, type NotesEntry } from './releaseNotes';
import './messages';
import './companions.css';

const LAST_SEEN_KEY = 'app-last-seen-version';

export function ReleaseNotesDialog() {
  // The versions moved between; the notes are read in the interface language as it is now, so a
  // language chosen while the dialog is open shows them in that one.
  const [moved, setMoved] = useState<{ lastSeen: string | null; current: string } | null>(null);
  const uiLang = useApp((s) => s.uiLang);
  useEffect(() => {
    let live = true;
    getVersion()
      .then((current) => {
        const storage = browserStorage();
        let lastSeen: string | null = null;
        try {
          lastSeen = storage.getItem(LAST_SEEN_KEY);
          storage.setItem(LAST_SEEN_KEY, current);
        } catch {
          /* storage unavailable: nothing is remembered */
        }
        if (live) setMoved({ lastSeen, current });
      })
      // Without the version no release notes are shown; the program works as before.
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const entries = moved ? notesToShow(moved.lastSeen, moved.current, uiLang) : null;
  if (!entries) return null;
  return <ReleaseNotesModal entries={entries} onClose={() => setMoved(null)} />;
}

// The "What's new" dialog itself, also opened from Help with every version.
export function ReleaseNotesModal({ entries, onClose }: { entries: NotesEntry[]; onClose: () => void }) {
  const tr = useT();
  return (
    <Modal onClose={onClose} label={tr('release_notes_title')} className="release-notes" testId="release-notes">
      <h2>{tr('release_notes_title')}</h2>
      {entries.length === 0 ? (
        <p>{tr('release_notes_empty')}</p>
      ) : (
        entries.map((e) => (
          <section key={e.version}>
            <h3>{e.version}</h3>
            <ul>
              {noteEntries(e.text).map((line, i) => (
                <li key={i}>{line}</li>
              ))}
            </ul>
          </section>
        ))
      )}
      <div className="dialog-actions">
        <button type="button" className="primary" onClick={onClose}>
          {tr('release_notes_ok')}
        </button>
      </div>
    </Modal>
  );
}
