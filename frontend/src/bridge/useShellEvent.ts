import { useEffect, useRef } from 'react';
import { subscribe } from './event';
import type { BridgeEvent } from './invoke';

// Subscribes a component to a back-end event while `enabled`; the newest handler is always the
// one called, and a failed subscription is swallowed (the view simply hears nothing).
export function useShellEvent<T = unknown>(enabled: boolean, event: string, handler: (e: BridgeEvent<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    return subscribe<T>(event, (e) => latest.current(e), () => {});
  }, [enabled, event]);
}
