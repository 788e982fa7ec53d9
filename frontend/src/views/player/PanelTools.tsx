// The subtitle panel's tool buttons and the dialogs they open: subtitle generation, translation
// and the media settings.
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import type { Cue } from '../../store/types';
import { GenerationDialog } from './generation/GenerationDialog';
import { TranslateDialog } from './translation/TranslateDialog';
import { MediaSettings } from './mediaSettings/MediaSettings';
import { ShareDialog } from './sharing/ShareDialog';
import { ExtractDialog } from './vocabulary/ExtractDialog';
import './generation/messages';
import './mediaSettings/messages';
import './sharing/messages';
import './translation/messages';
import './vocabulary/messages';

type Open = 'generate' | 'translate' | 'settings' | 'share' | 'extract' | null;

export function PanelTools({ selected }: { selected: readonly Cue[] }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const [open, setOpen] = useState<Open>(null);
  const cues = useApp((s) => s.subtitles);
  return (
    <>
      <button type="button" data-testid="sp-generate" disabled={videoId == null} onClick={() => setOpen('generate')}>
        {tt('gen_open')}
      </button>
      <button type="button" data-testid="sp-translate" disabled={videoId == null || cues.length === 0} onClick={() => setOpen('translate')}>
        {tt('tr_open')}
      </button>
      <button type="button" data-testid="sp-media-settings" disabled={videoId == null} onClick={() => setOpen('settings')}>
        {tt('ms_open')}
      </button>
      <button type="button" data-testid="sp-extract" disabled={videoId == null || cues.length === 0} onClick={() => setOpen('extract')}>
        {tt('ex_open')}
      </button>
      {open === 'extract' && <ExtractDialog cues={selected.length ? selected : cues} onClose={() => setOpen(null)} />}
      <button type="button" data-testid="sp-share" disabled={videoId == null || cues.length === 0} onClick={() => setOpen('share')}>
        {tt('share_open')}
      </button>
      {open === 'share' && <ShareDialog cues={selected.length ? selected : cues} onClose={() => setOpen(null)} />}
      {open === 'settings' && <MediaSettings onClose={() => setOpen(null)} />}
      {open === 'generate' && <GenerationDialog onClose={() => setOpen(null)} />}
      {open === 'translate' && <TranslateDialog cues={selected.length ? selected : cues} onClose={() => setOpen(null)} />}
    </>
  );
}
