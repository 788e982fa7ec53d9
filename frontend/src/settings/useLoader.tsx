// The loading routine the sections share: the loader runs when the section is shown and again
// on "Retry"; an answer that arrives after the section left or after a newer run is dropped.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { sectionError } from '../errors/learnerText';
import { useT } from '../i18n/useT';

export type LoadState<T> = { kind: 'loading' } | { kind: 'ok'; data: T } | { kind: 'error'; error: string };

export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

// The third member loads again while the shown data stays (after a write), so that fields
// the learner is typing in are not taken away by a reload.
export function useLoader<T>(loader: () => Promise<T>): [LoadState<T>, () => void, () => void] {
  const [state, setState] = useState<LoadState<T>>({ kind: 'loading' });
  const run = useRef(0);
  const loaderRef = useRef(loader);
  loaderRef.current = loader;
  const load = useCallback((quiet = false) => {
    const mine = ++run.current;
    if (!quiet) setState({ kind: 'loading' });
    loaderRef.current().then(
      (data) => mine === run.current && setState({ kind: 'ok', data }),
      (e) => mine === run.current && setState({ kind: 'error', error: errorText(e) }),
    );
  }, []);
  useEffect(() => {
    load();
    return () => {
      run.current++;
    };
  }, [load]);
  const retry = useCallback(() => load(false), [load]);
  const refresh = useCallback(() => load(true), [load]);
  return [state, retry, refresh];
}

export function LoadError({ error, onRetry }: { error: string; onRetry: () => void }) {
  const tr = useT();
  const told = sectionError(tr, error);
  return (
    <div className="settings-load-error" role="alert" data-testid="settings-load-error">
      <strong>{told ?? tr('settings_load_failed')}</strong>
      {!told && <p>{error}</p>}
      <button type="button" onClick={onRetry}>
        {tr('settings_retry')}
      </button>
    </div>
  );
}

// Shows the section's body once loaded, the error banner on failure and a quiet placeholder
// while it loads (the window keeps its size: the section area scrolls, it never resizes).
export function Loaded<T>({ state, retry, children }: { state: LoadState<T>; retry: () => void; children: (data: T) => ReactNode }) {
  const tr = useT();
  if (state.kind === 'error') return <LoadError error={state.error} onRetry={retry} />;
  if (state.kind === 'loading') return <p className="muted" data-testid="settings-loading">{tr('settings_loading')}</p>;
  return <>{children(state.data)}</>;
}
