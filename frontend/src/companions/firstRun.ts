// The first-run dialogs take turns: the model set-up decides first whether it is needed, and the
// tour shows only once the set-up is not needed or has closed, so one dialog is open at a time.
import { useSyncExternalStore } from 'react';

let settled = false;
const listeners = new Set<() => void>();

// Called by the model set-up when it will not show, or when it has closed.
export function settleModelSetup(): void {
  if (settled) return;
  settled = true;
  for (const l of [...listeners]) l();
}

export function useModelSetupSettled(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => settled,
  );
}

// For tests: a new page life.
export function resetFirstRun(): void {
  settled = false;
}
