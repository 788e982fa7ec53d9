// The waveform panel's keys in Pro Mode, the shortcut sheet that shows the first time, and the
// search field's focus. The keys come through `useWindowKeys`, so each is handled with the store
// and the panel's state as they are when it is pressed.
import { useCallback, useEffect, useRef } from 'react';
import { focusedControlKeeps } from '../../../keyboard/combo';
import { useWindowKeys } from '../../../shared/useWindowKeys';
import type { Model } from '../../../shared/useModel';
import { appStore } from '../../../store';
import { browserStorage } from '../../../store/storage';
import type { PanelEvent, PanelState } from './waveformModel';
import type { ProCommands } from './proCommands';
import { entityPick, proCommand } from './proKeys';
import { firstSheetShow } from './ProShortcutSheet';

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

// The shortcut sheet shows by itself the first time Pro Mode is on.
export function useProMode(pro: boolean, dispatch: Model<PanelState, PanelEvent>['dispatch']) {
  useEffect(() => {
    dispatch({ type: 'proMode', on: pro, firstTime: pro && firstSheetShow(browserStorage()) });
  }, [pro, dispatch]);
}

// A field to focus once it is drawn: `focus` waits for the next turn of the page.
export function useFocusLater<T extends HTMLElement>() {
  const ref = useRef<T | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current != null) clearTimeout(timer.current);
    },
    [],
  );
  const focus = useCallback(() => {
    if (timer.current != null) clearTimeout(timer.current);
    timer.current = setTimeout(() => ref.current?.focus(), 0);
  }, []);
  return { ref, focus };
}
