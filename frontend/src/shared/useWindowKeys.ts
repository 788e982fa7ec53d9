// A component's keys on the window: one listener for the component's whole life, attached before
// the component is first drawn, calling the handler of the latest render. A listener attached in
// an effect that depends on the component's state is removed and added again on every change and
// is attached only after the view is on screen; a key pressed meanwhile is handled by an older
// handler, with the state of an older render, or not at all.
import { useLayoutEffect, useRef } from 'react';

type KeyHandler = (e: KeyboardEvent) => void;

export function useWindowKeys(handlers: { keydown?: KeyHandler; keyup?: KeyHandler }): void {
  const latest = useRef(handlers);
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  useLayoutEffect(() => {
    const down = (e: KeyboardEvent) => latest.current.keydown?.(e);
    const up = (e: KeyboardEvent) => latest.current.keyup?.(e);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
    };
  }, []);
}
