// What the assistant's face reacts to from anywhere in the page: voice captures (a counter that
// views raise when they start listening and lower when they stop) and reactions any module may
// ask for. Listeners are told of every change.
import { useEffect } from 'react';
export type Reaction = 'hop' | 'oops' | 'happy' | 'nudge';

type Listener = () => void;

let captures = 0;
const listeners = new Set<Listener>();
const reactionListeners = new Set<(r: Reaction) => void>();

const tell = () => listeners.forEach((l) => l());

export function raiseVoiceCapture(): void {
  captures++;
  tell();
}

// Never below zero: a view that lowers twice does not hide another's capture for good.
export function lowerVoiceCapture(): void {
  if (captures === 0) return;
  captures--;
  tell();
}

export const voiceCaptureActive = () => captures > 0;

export function onVoiceCapture(l: Listener): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

export function triggerFaceReaction(r: Reaction): void {
  reactionListeners.forEach((l) => l(r));
}

export function onFaceReaction(l: (r: Reaction) => void): () => void {
  reactionListeners.add(l);
  return () => reactionListeners.delete(l);
}

// For a view whose capture is a state of its own (a recording the back end makes): raised while
// `active` holds, lowered when it ends or the view goes.
export function useVoiceCapture(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    raiseVoiceCapture();
    return lowerVoiceCapture;
  }, [active]);
}
