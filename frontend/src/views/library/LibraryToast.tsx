// The library's own toast: "running" with a spinner, "success" and "error" with a close button.
// A newer toast replaces the older one; a success leaves by itself after a while.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { SpinnerGap } from '../../icons';
import { useT } from '../../i18n/useT';

export interface LibToast {
  id: number;
  kind: 'running' | 'success' | 'error';
  message: string;
}

export const SUCCESS_TOAST_MS = 6000;

export function LibraryToast({ toast, onClose }: { toast: LibToast | null; onClose: () => void }) {
  const tr = useT();
  useEffect(() => {
    if (toast?.kind !== 'success') return;
    const timer = setTimeout(onClose, SUCCESS_TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast?.id]);
  if (!toast) return null;
  return (
    <div
      className={`lib-toast lib-toast-${toast.kind}`}
      role={toast.kind === 'error' ? 'alert' : 'status'}
      aria-live={toast.kind === 'error' ? 'assertive' : 'polite'}
      data-testid="library-toast"
    >
      {toast.kind === 'running' && <SpinnerGap size={16} className="spin" aria-hidden="true" />}
      <span className="lib-toast-text">{toast.message}</span>
      {toast.kind !== 'running' && (
        <button type="button" aria-label={tr('dismiss')} onClick={onClose}>
          ✕
        </button>
      )}
    </div>
  );
}

// The toast to show and the ways to show one; `live` false (the view gone) drops a late notice.
export function useLibraryToast(live: RefObject<boolean>) {
  const tr = useT();
  const [toast, setToast] = useState<LibToast | null>(null);
  const toastId = useRef(0);
  const showToast = useCallback(
    (kind: LibToast['kind'], message: string) => {
      if (live.current) setToast({ id: ++toastId.current, kind, message });
    },
    [live],
  );
  // A failed change told with its key's text around the error.
  const fail = (key: string, e: unknown) => showToast('error', tr(key, { error: String(e) }));
  const closeToast = () => setToast(null);
  return { toast, showToast, fail, closeToast };
}

export type Notify = Pick<ReturnType<typeof useLibraryToast>, 'showToast' | 'fail'>;
