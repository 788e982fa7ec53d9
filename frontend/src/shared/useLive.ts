// True while the component is mounted: an answer that arrives after it was unmounted is dropped
// instead of setting the state of a component that is gone.
import { useEffect, useRef, type MutableRefObject } from 'react';

export function useLive(): MutableRefObject<boolean> {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}
