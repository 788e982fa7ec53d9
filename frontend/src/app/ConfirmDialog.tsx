import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { answerHead, cancelAll, confirmQueue } from '../shared/confirm';
import { Modal } from '../shared/Modal';
import { useT } from '../i18n/useT';

export function ConfirmDialog() {
  const head = useStore(confirmQueue, (s) => s.queue[0]);
  const tr = useT();
  const [shownAt, setShownAt] = useState(0);
  const [, setTick] = useState(0);

  useEffect(() => cancelAll, []);
  useEffect(() => {
    if (!head) return;
    setShownAt(Date.now());
    const delays = head.choices.map((c) => c.armDelayMs ?? 0).filter((d) => d > 0);
    const timers = delays.map((d) => setTimeout(() => setTick((n) => n + 1), d));
    return () => timers.forEach(clearTimeout);
  }, [head?.key]);

  if (!head) return null;
  return (
    <Modal key={head.key} label={head.title} onClose={() => answerHead(null)} testId="confirm-dialog">
      <h2>{head.title}</h2>
      {head.body && <p>{head.body}</p>}
      {head.details && head.details.length > 0 && (
        <ul className="confirm-details">
          {head.details.map((d, i) => (
            <li key={i}>{d}</li>
          ))}
        </ul>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={() => answerHead(null)}>
          {head.cancelLabel ?? tr('cancel')}
        </button>
        {head.choices.map((c) => (
          <button
            key={c.id}
            type="button"
            className={c.destructive ? 'destructive' : 'primary'}
            disabled={(c.armDelayMs ?? 0) > 0 && Date.now() - shownAt < (c.armDelayMs ?? 0)}
            onClick={() => answerHead(c.id)}
          >
            {c.label}
          </button>
        ))}
      </div>
    </Modal>
  );
}
