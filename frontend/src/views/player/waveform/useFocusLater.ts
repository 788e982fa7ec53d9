// The waveform panel's search field, focused once it is drawn.
import { useCallback, useEffect, useRef } from 'react';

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
