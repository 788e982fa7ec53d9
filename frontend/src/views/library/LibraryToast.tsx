// The library's own toast: "running" with a spinner, "success" and "error" with a close button.
// A newer toast replaces the older one; a success leaves by itself after a while.
import { useEffect } from 'react';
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
