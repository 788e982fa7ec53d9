// The session's keys on the card shown (`sessionKey` says which does what), taken through
// `useWindowKeys` with the card as drawn last and its side as it is now; a key with a modifier, a repeat or one a focused
// field keeps is left alone, and so is every key while no card is shown.
import { focusedControlKeeps } from '../../../keyboard/combo';
import { useWindowKeys } from '../../../shared/useWindowKeys';
import type { SessionPhase, StudyItem } from '../../../store/slices/study';
import type { SessionActions } from './sessionActions';
import { sessionKey, type SessionState } from './studySessionModel';

export function useSessionKeys(phase: SessionPhase, card: StudyItem | null, latest: () => SessionState, actions: SessionActions) {
  useWindowKeys({
    keydown: (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || e.repeat || focusedControlKeeps(e)) return;
      if (phase !== 'front' || !card) return;
      const k = sessionKey(e.key, card.kind, latest().side);
      if (!k) return;
      // Escape is taken only when it stopped listening.
      if (k.do === 'stopListening') {
        if (actions.stopListening()) e.preventDefault();
        return;
      }
      e.preventDefault();
      if (k.do === 'rate') void actions.rate(k.rating);
      else if (k.do === 'answerAloud') void actions.answerAloud();
      else if (k.do === 'showAnswer') actions.showAnswer();
      else actions.replay();
    },
  });
}
