// The subtitle panel's tool buttons and the dialogs they open: subtitle generation, translation
// and the media settings.
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import type { Cue } from '../../store/types';
import { GenerationDialog } from './GenerationDialog';
import './panelMessages';

type Open = 'generate' | null;

export function PanelTools({ selected: _selected }: { selected: readonly Cue[] }) {
  const tt = useT();
  const videoId = useApp((s) => s.videoId);
  const [open, setOpen] = useState<Open>(null);
  return (
    <>
      <button type="button" data-testid="sp-generate" disabled={videoId == null} onClick={() => setOpen('generate')}>
        {tt('gen_open')}
      </button>
      {open === 'generate' && <GenerationDialog onClose={() => setOpen(null)} />}
    </>
  );
}
