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
  return { rows, setRows, error, setError, reload };
}
