// The HUD's timer: one message at a time, each for its own time (1.5 s unless the sender says),
// a new one replacing the one shown.
import { useEffect } from 'react';
import type { Model } from '../../shared/useModel';
import { setHud } from './playback';
import type { PlayerEvent, PlayerState } from './playerModel';

export function usePlayerHud(dispatch: Model<PlayerState, PlayerEvent>['dispatch']) {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    setHud((text, ms = 1500) => {
      dispatch({ type: 'showHud', text });
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => dispatch({ type: 'hudDone' }), ms);
    });
    return () => {
      if (timer) clearTimeout(timer);
      setHud(() => {});
    };
  }, [dispatch]);
}
