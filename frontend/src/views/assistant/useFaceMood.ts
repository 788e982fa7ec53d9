// The face's mood and its timers. Reactions: a hop on opening, one for each new notice of the
// frame, and any other module's, each shown for its time. Sleepy: no pointer or key for a while.
import { useEffect, useRef } from 'react';
import { onFaceReaction } from '../../shared/assistant/faceSignals';
import { useApp } from '../../store';
import type { PanelModel } from './assistantModel';
import { REACTION_MS, reactionForNotice, SLEEPY_AFTER_MS, type Reaction } from './rules';

export function useFaceMood(open: boolean, reaction: Reaction | null, { dispatch }: Pick<PanelModel, 'dispatch'>) {
  const notification = useApp((s) => s.notification);

  useEffect(() => {
    if (open) dispatch({ type: 'react', reaction: 'hop' });
  }, [open, dispatch]);
  const lastNotice = useRef(notification?.id ?? 0);
  useEffect(() => {
    if (!notification || notification.id === lastNotice.current) return;
    lastNotice.current = notification.id;
    dispatch({ type: 'react', reaction: reactionForNotice(notification.kind) });
  }, [notification, dispatch]);
  useEffect(() => onFaceReaction((r) => dispatch({ type: 'react', reaction: r })), [dispatch]);
  useEffect(() => {
    if (!reaction) return;
    const timer = setTimeout(() => dispatch({ type: 'reactionDone' }), REACTION_MS[reaction]);
    return () => clearTimeout(timer);
  }, [reaction, dispatch]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const wake = () => {
      dispatch({ type: 'wake' });
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => dispatch({ type: 'doze' }), SLEEPY_AFTER_MS);
    };
    wake();
    const events = ['pointermove', 'pointerdown', 'keydown'] as const;
    events.forEach((e) => window.addEventListener(e, wake, { passive: true }));
    return () => {
      if (timer) clearTimeout(timer);
      events.forEach((e) => window.removeEventListener(e, wake));
    };
  }, [dispatch]);
}
