// The single toast: dismisses itself 6 s after it appeared, with the timer paused while the
// pointer rests on it; Escape dismisses it too.
import { useEffect, useRef, useState } from 'react';
import { useApp, appStore } from '../store';
import { useT } from '../i18n/useT';
import { useWindowKeys } from '../shared/useWindowKeys';

export const NOTICE_MS = 6000;

export function NoticeToast() {
  const notice = useApp((s) => s.notification);
  const tr = useT();
  const [hovered, setHovered] = useState(false);
  const [restart, setRestart] = useState(0);
  const id = notice?.id;
  const dismiss = useRef(() => appStore.getState().dismissNotification());

  useEffect(() => {
    if (id == null || hovered) return;
    const timer = setTimeout(() => {
      if (appStore.getState().notification?.id === id) dismiss.current();
    }, NOTICE_MS);
    return () => clearTimeout(timer);
  }, [id, hovered, restart]);

  useWindowKeys(
    {
      keydown: (e) => {
        if (id != null && e.key === 'Escape' && !document.querySelector('.modal')) dismiss.current();
      },
    },
    { on: 'document' },
  );

  if (!notice) return null;
  return (
    <div
      className={`notice notice-${notice.kind}`}
      role={notice.kind === 'error' ? 'alert' : 'status'}
      aria-live={notice.kind === 'error' ? 'assertive' : 'polite'}
      data-testid="notice"
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => {
        setHovered(false);
        setRestart((n) => n + 1);
      }}
    >
      <span className="notice-text">{notice.message}</span>
      <button type="button" aria-label={tr('dismiss')} onClick={() => dismiss.current()}>
        ✕
      </button>
    </div>
  );
}
