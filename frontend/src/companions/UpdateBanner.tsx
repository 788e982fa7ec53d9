// The update banner (top centre): an available update with "Later" and "Update", the download
// and installation as they go, and a failure. Hidden once dismissed, for the page's life.
import { useState } from 'react';
import { appStore, useApp } from '../store';
import { useT } from '../i18n/useT';
import { progressMark } from '../shared/updates';
import { updateService } from '../shared/updateService';
import './messages';
import './companions.css';

const MIB = 1024 * 1024;
const NO_NOTES = 'See CHANGELOG.md.';

export function UpdateBanner() {
  const phase = useApp((s) => s.updatePhase);
  const dismissed = useApp((s) => s.updateBannerDismissed);
  const tr = useT();
  const [showNotes, setShowNotes] = useState(false);
  if (dismissed) return null;
  if (!['available', 'downloading', 'installing', 'restarting', 'error'].includes(phase.kind)) return null;
  const dismiss = () => appStore.getState().dismissUpdateBanner();

  let title = '';
  let body: string | null = null;
  let percent: number | null = null;
  if (phase.kind === 'available') {
    title = tr('update_available_title');
    body = tr('update_available_body', { version: phase.version });
  } else if (phase.kind === 'downloading') {
    const downloaded = Math.round(phase.downloaded / MIB);
    if (phase.total) {
      percent = progressMark(phase.downloaded, phase.total);
      title = tr('update_downloading', {
        version: phase.version,
        percent,
        downloaded,
        total: Math.round(phase.total / MIB),
      });
    } else {
      title = tr('update_downloading_unknown', { version: phase.version, downloaded });
    }
  } else if (phase.kind === 'installing') {
    title = tr('update_installing', { version: phase.version });
    percent = 100;
  } else if (phase.kind === 'restarting') {
    title = tr('update_restarting');
  } else {
    title = tr('update_failed');
  }
  const notes = phase.kind === 'available' ? phase.notes : '';
  const hasNotes = notes.trim() !== '' && notes !== NO_NOTES;

  return (
    <div className="update-banner" role="status" data-testid="update-banner">
      <div className="update-banner-text">
        <strong>{title}</strong>
        {body && <span>{body}</span>}
      </div>
      {(phase.kind === 'downloading' || phase.kind === 'installing') && (
        <progress className="update-progress" max={100} value={percent ?? undefined} />
      )}
      {phase.kind === 'available' && (
        <div className="update-banner-actions">
          {hasNotes && (
            <button type="button" aria-expanded={showNotes} onClick={() => setShowNotes((v) => !v)}>
              {tr('update_whats_new')}
            </button>
          )}
          <button type="button" onClick={dismiss}>
            {tr('update_later')}
          </button>
          <button type="button" className="primary" onClick={() => void updateService.installUpdate()}>
            {tr('update_now')}
          </button>
        </div>
      )}
      {phase.kind === 'error' && (
        <button type="button" aria-label={tr('dismiss')} onClick={dismiss}>
          ✕
        </button>
      )}
      {phase.kind === 'available' && hasNotes && showNotes && <pre className="update-notes">{notes}</pre>}
    </div>
  );
}
