// A sentence card's keys: Space records or stops a take (shadowing), L listens, H shows or hides
// the text; on the back, Enter pressed and released there takes the suggested rating. Keys with
// a modifier, and keys a focused control keeps for itself, are left alone.
import { useEffect, useRef } from 'react';
import { focusedControlKeeps } from '../../../keyboard/combo';
import { useWindowKeys } from '../../../shared/useWindowKeys';
import type { Rating } from '../../../store/slices/study';
import { EnterGate } from './dictation';

interface KeyProps {
  side: 'front' | 'back';
  dictation: boolean;
  suggested: Rating | null;
  onRate: (r: Rating) => void;
  toggleRecording: () => void;
  listenAgain: () => void;
  toggleText: () => void;
}

export function useSentenceKeys({ side, dictation, suggested, onRate, toggleRecording, listenAgain, toggleText }: KeyProps) {
  const gate = useRef(new EnterGate());
  useEffect(() => {
    if (side === 'back') gate.current.reset();
  }, [side]);

  useWindowKeys({
    keydown: (e) => {
      if (e.ctrlKey || e.altKey || e.metaKey || focusedControlKeeps(e)) return;
      if (side === 'back' && e.key === 'Enter') {
        e.preventDefault();
        gate.current.down(e);
        return;
      }
      if (e.repeat) return;
      const k = e.key.toLowerCase();
      if (e.key === ' ' && !dictation) {
        e.preventDefault();
        toggleRecording();
      } else if (k === 'l') {
        e.preventDefault();
        listenAgain();
      } else if (k === 'h') {
        e.preventDefault();
        toggleText();
      }
    },
    keyup: (e) => {
      if (side !== 'back' || focusedControlKeeps(e)) return;
      if (gate.current.up(e) && suggested) onRate(suggested);
    },
  });
}
