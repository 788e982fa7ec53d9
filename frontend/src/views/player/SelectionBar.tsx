// The actions on the cues selected in the panel, shown while a selection exists.
import { useState } from 'react';
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import type { Cue } from '../../store/types';
import { MineDialog } from './mining/MineDialog';
import './mining/messages';

type Open = 'mine' | null;

export function SelectionBar({ selected, onCleared }: { selected: readonly Cue[]; onCleared(): void }) {
  const tt = useT();
  const [open, setOpen] = useState<Open>(null);
  const [busy, setBusy] = useState(false);
  const hidden = useApp((s) => s.hiddenSubtitles);
  const ids = selected.map((c) => c.id);
  const allHidden = ids.length > 0 && ids.every((id) => hidden.has(id));

  const remove = async () => {
    const videoId = appStore.getState().videoId;
    setBusy(true);
    try {
      await api.subtitles.deleteSubtitlesBatch({ subtitleIds: ids });
      const now = appStore.getState();
      if (now.videoId === videoId) now.setSubtitles(now.subtitles.filter((c) => !ids.includes(c.id)));
      onCleared();
    } catch (e) {
      console.warn('delete_subtitles_batch failed:', e);
      appStore.getState().notify(tt('sp_delete_failed'), 'error');
    }
    setBusy(false);
  };

  return (
    <div className="sp-selection-bar" role="toolbar" aria-label={tt('sp_selection_bar', { count: selected.length })} data-testid="sp-selection-bar">
      <button type="button" data-testid="sp-mine" disabled={busy} onClick={() => setOpen('mine')}>
        {tt('mine_open')}
      </button>
      <button type="button" data-testid="sp-hide" disabled={busy} onClick={() => appStore.getState().toggleHiddenSubtitles(ids)}>
        {tt(allHidden ? 'sp_unhide' : 'sp_hide')}
      </button>
      <button type="button" className="destructive" data-testid="sp-delete" disabled={busy} onClick={() => void remove()}>
        {tt('sp_delete')}
      </button>
      {open === 'mine' && <MineDialog cues={selected} onClose={() => setOpen(null)} />}
    </div>
  );
}
