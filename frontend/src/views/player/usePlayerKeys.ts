// The player's keys: the transport shortcuts through `useWindowKeys`, handled with the store and
// the frame rate as they are when the key is pressed, and the operating system's media keys. With
// Pro Mode on and the waveform panel open, the editor's keys are the panel's own. A key also
// counts as the learner's activity for the watch clock.
import { useEffect } from 'react';
import { subscribe } from '../../bridge/event';
import { focusedControlKeeps } from '../../keyboard/combo';
import { matchShortcut } from '../../keyboard/registry';
import { useWindowKeys } from '../../shared/useWindowKeys';
import { appStore } from '../../store';
import { onMediaKey, runAction, type MediaKeyPayload } from './playback';
import type { PlayerState } from './playerModel';
import { isProEditorKey } from './waveform/proKeys';

export function usePlayerKeys(latest: () => PlayerState, activity: () => void) {
  useWindowKeys({
    keydown: (e) => {
      activity();
      if (e.defaultPrevented || e.isComposing || focusedControlKeeps(e)) return;
      const s = appStore.getState();
      if (s.currentView !== 'player' || !s.videoEl) return;
      if (s.waveformProMode && s.waveformPanelOpen && isProEditorKey(e)) return;
      const id = matchShortcut(e);
      if (!id) return;
      if (s.testPopupOpen && id !== 'player.test-popup') return;
      if (runAction(id, latest().fps ?? 30)) e.preventDefault();
    },
  });

  useEffect(() => subscribe<MediaKeyPayload>('media-key', (e) => onMediaKey(e.payload)), []);
}
