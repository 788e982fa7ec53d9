// A list loaded from the back end with its error kept in place, reloaded on request.
import { useCallback, useEffect, useRef, useState } from 'react';

export function useRows<T>(load: () => Promise<T[]>) {
  const [rows, setRows] = useState<T[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  const loader = useRef(load);
  loader.current = load;
  const reload = useCallback(async () => {
    try {
      const list = await loader.current();
      if (!live.current) return;
      setRows(Array.isArray(list) ? list : []);
      setError(null);
    } catch (e) {
      if (live.current) setError(String(e));
    }
  }, []);
  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);
  // Runs a change, keeps its error in place (or clears the last one) and reloads the list, so
  // that what is shown is what the back end kept.
  const run = useCallback(
    async (change: () => Promise<unknown>) => {
      try {
        await change();
        if (live.current) setError(null);
      } catch (e) {
        if (live.current) setError(String(e));
      }
      await reload();
    },
    [reload],
  );
  return { rows, setRows, error, setError, reload, run };
}
