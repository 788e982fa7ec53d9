// What the player shows for an item whose file is gone: the file in words and the library's
// Relink for the item, after which the player opens it again.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../../i18n/useT';
import type { MediaItem } from '../../../store/types';
import { useRelink } from '../../library';
import { fileNameOf } from './rules';
import './messages';
import { firstControl, focusBack, focusIsFree, focusOn } from '../../../shared/focus';

export function MissingMedia({ item, onRelinked }: { item: MediaItem; onRelinked: (row: MediaItem) => void }) {
  const tr = useT();
  const relink = useRelink();
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const title = item.title || fileNameOf(item.path);
  // The learner goes on from Relink, not from the top of the page.
  useEffect(() => {
    if (focusIsFree(box.current)) focusOn(firstControl(box.current));
  }, [item.id]);
  const start = async () => {
    setBusy(true);
    try {
      const row = await relink(item);
      if (!row) return;
      onRelinked(row);
      // This notice goes once the player has the file again: the learner goes on from the
      // player, not from the top of the page.
      setTimeout(() => focusIsFree(null) && focusBack(null), 0);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div ref={box} className="error" role="alert" data-testid="player-media-missing" style={{ marginBottom: '0.5em' }}>
      <p>{tr('pl_media_missing', { title, path: item.path })}</p>
      <button type="button" data-testid="player-relink" disabled={busy} onClick={() => void start()}>
        {tr('pl_media_missing_relink')}
      </button>
    </div>
  );
}
