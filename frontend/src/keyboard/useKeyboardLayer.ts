// The keys the frame answers for its whole life: the interface zoom and E then a digit.
import { useRef } from 'react';
import { appStore } from '../store';
import { isMacPlatform, isTyping } from './combo';
import { createEntitySequence } from './entityKeys';
import { stepZoom, zoomDirection } from './zoom';
import { api } from '../api';
import { useWindowKeys } from '../shared/useWindowKeys';

// The n-th speaker entity of the open item goes to the active cue; no such entity, or no
// active cue, changes nothing.
export function assignNthEntity(n: number): void {
  const s = appStore.getState();
  const entity = s.entities[n - 1];
  const cueId = s.activeSubtitleId;
  if (!entity || cueId == null) return;
  s.setSubtitleEntity(cueId, entity.id);
  // The store already shows the change; the next load of the cues tells the truth.
  api.speakers.setSubtitleEntity({ subtitleId: cueId, entityId: entity.id }).catch(() => {});
}

export function useKeyboardLayer(): void {
  const sequence = useRef(createEntitySequence()).current;
  useWindowKeys({
    keydown: (e) => {
      if (e.isComposing) return;
      const dir = zoomDirection(e, isMacPlatform());
      if (dir !== null) {
        e.preventDefault();
        stepZoom(dir);
        return;
      }
      const outcome = sequence.key({
        key: e.key,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        typing: isTyping(e.target),
        proMode: appStore.getState().waveformProMode,
      });
      if (outcome?.kind === 'assign') {
        e.preventDefault();
        assignNthEntity(outcome.n);
      }
    },
  });
}
