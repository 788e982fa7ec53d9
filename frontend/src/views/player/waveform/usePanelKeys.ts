// The waveform panel's keys in Pro Mode. The keys come through `useWindowKeys`, so each is handled
// with the store and the panel's state as they are when it is pressed.
import { useRef } from 'react';
import { focusedControlKeeps } from '../../../keyboard/combo';
import { useWindowKeys } from '../../../shared/useWindowKeys';
import { appStore } from '../../../store';
import type { PanelState } from './waveformModel';
import type { ProCommands } from './proCommands';
import { entityPick, proCommand } from './proKeys';

export function usePanelKeys(commands: ProCommands, latest: () => PanelState) {
  // When E was pressed: a digit (or `) within the window after it picks a speaker.
  const armedAt = useRef<number | null>(null);
  useWindowKeys({
    keydown: (e) => {
      const s = appStore.getState();
      if (!s.waveformProMode || e.defaultPrevented || e.isComposing || focusedControlKeeps(e)) return;
      if (document.querySelector('.modal')) return;
      if (armedAt.current != null) {
        const pick = entityPick(armedAt.current, Date.now(), e.key);
        armedAt.current = null;
        if (pick) {
          e.preventDefault();
          commands.pickSpeaker(pick);
          return;
        }
      }
      const cmd = proCommand(e);
      if (!cmd) return;
      if (cmd.kind === 'escape') return commands.run(cmd, e);
      // Enter on a focused button presses it; Tab moves the focus when there is nothing to cycle.
      if (cmd.kind === 'edit' && e.key === 'Enter' && (e.target as HTMLElement | null)?.tagName === 'BUTTON') return;
      if (cmd.kind === 'cycle-speaker' && (s.entities.length === 0 || (latest().selected.length === 0 && s.activeSubtitleId == null))) return;
      e.preventDefault();
      if (cmd.kind === 'entity-arm') armedAt.current = Date.now();
      else commands.run(cmd, e);
    },
  });
}
