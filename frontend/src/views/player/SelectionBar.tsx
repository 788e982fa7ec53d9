// The actions on the cues selected in the panel, shown while a selection exists.
import { useState } from 'react';
import { useT } from '../../i18n/useT';
import type { Cue } from '../../store/types';
import { MineDialog } from './mining/MineDialog';
import './mining/messages';

type Open = 'mine' | null;

export function SelectionBar({ selected }: { selected: readonly Cue[] }) {
  const tt = useT();
  const [open, setOpen] = useState<Open>(null);
  return (
    <div className="sp-selection-bar" role="toolbar" aria-label={tt('sp_selection_bar', { count: selected.length })} data-testid="sp-selection-bar">
      <button type="button" data-testid="sp-mine" onClick={() => setOpen('mine')}>
        {tt('mine_open')}
      </button>
      {open === 'mine' && <MineDialog cues={selected} onClose={() => setOpen(null)} />}
    </div>
  );
}
