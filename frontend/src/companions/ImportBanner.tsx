// The banner of a subtitle text staged by the maker's service: what it holds, and "Apply" onto
// the open media item or "Discard".
import { useMemo, useState } from 'react';
import { invoke } from '../bridge/invoke';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { applyImport, bannerDetail, stagedCues } from './serviceImport';
import './messages';
import './companions.css';

export function ImportBanner() {
  const tr = useT();
  const pending = useApp((s) => s.pendingImport);
  const videoId = useApp((s) => s.videoId);
  const [busy, setBusy] = useState(false);
  const count = useMemo(() => (pending ? stagedCues(pending).length : 0), [pending]);
  if (!pending) return null;
  const s = () => appStore.getState();
  const apply = async () => {
    if (videoId == null || busy) return;
    setBusy(true);
    const outcome = await applyImport(pending, videoId, {
      invoke,
      tr,
      cues: () => s().subtitles,
      currentVideoId: () => s().videoId,
      setCues: (list) => s().setSubtitles(list),
      clear: () => s().clearPendingImport(),
    });
    setBusy(false);
    s().notify(outcome.message, outcome.ok ? 'info' : 'error');
  };
  const openVideo = () => {
    s().setCurrentView('library');
    s().setLibView('player');
  };
  return (
    <div className="update-banner import-banner" role="status" data-testid="import-banner">
      <div className="update-banner-text">
        <strong>{tr('qm_banner_title', { title: pending.title })}</strong>
        <span data-testid="import-banner-detail">{bannerDetail(pending, count, tr)}</span>
        {count > 0 && videoId == null && <span>{tr('qm_open_first')}</span>}
      </div>
      <div className="update-banner-actions">
        {count > 0 && videoId == null && (
          <button type="button" onClick={openVideo} data-testid="import-open-video">
            {tr('qm_open_video')}
          </button>
        )}
        <button type="button" onClick={() => s().clearPendingImport()} disabled={busy} data-testid="import-discard">
          {tr('qm_discard')}
        </button>
        <button
          type="button"
          className="primary"
          onClick={() => void apply()}
          disabled={busy || count === 0 || videoId == null}
          data-testid="import-apply"
        >
          {busy ? tr('qm_applying') : tr('qm_apply')}
        </button>
      </div>
    </div>
  );
}
