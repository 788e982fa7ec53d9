// The one way the page listens to keys on the window (or the document): one listener for the
// component's whole life, attached before the component is first drawn, calling the handler of
// the latest render. A listener attached in an effect that depends on the component's state is
// removed and added again on every change and is attached only after the view is on screen; a key
// pressed meanwhile is handled by an older handler, with the state of an older render, or not at
// all. So a handler that should act only in some state checks that state itself.
import { useLayoutEffect, useRef } from 'react';

type KeyHandler = (e: KeyboardEvent) => void;

export interface WindowKeyOptions {
  // Take the key in the capture phase, before the focused element and the page's other handlers.
  capture?: boolean;
  // Listen on the document rather than the window: a dialog's keys, which the document sees
  // before the window in the bubbling phase.
  on?: 'window' | 'document';
}

export function useWindowKeys(handlers: { keydown?: KeyHandler; keyup?: KeyHandler }, options: WindowKeyOptions = {}): void {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const { capture = false, on = 'window' } = options;
  useLayoutEffect(() => {
    const target: Window | Document = on === 'document' ? document : window;
    const down = (e: Event) => latest.current.keydown?.(e as KeyboardEvent);
    const up = (e: Event) => latest.current.keyup?.(e as KeyboardEvent);
    target.addEventListener('keydown', down, capture);
    target.addEventListener('keyup', up, capture);
    return () => {
      target.removeEventListener('keydown', down, capture);
      target.removeEventListener('keyup', up, capture);
    };
  }, [capture, on]);
}
