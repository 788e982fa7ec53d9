// A change a view runs while it shows itself busy, with its failure shown in place: busy from
// the start to the end, the last failure's text (cleared when the next change starts), and
// nothing set once the view is gone.
import { useState, type RefObject } from 'react';

export function useBusyWork(live: RefObject<boolean>) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Never rejects: a failure becomes `error`, worded by `failText` (the error's own text if none).
  const run = async (work: () => Promise<unknown>, failText: (e: unknown) => string = String) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      if (live.current) setError(failText(e));
    } finally {
      if (live.current) setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
