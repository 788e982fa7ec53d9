// While only waiting cards are left, those whose step has passed are looked for every few seconds.
import { useEffect } from 'react';
import { appStore } from '../../../store';
import { WAITING_POLL_MS, type SessionPhase } from '../../../store/slices/study';

export function useWaitingRelease(phase: SessionPhase) {
  useEffect(() => {
    if (phase !== 'waiting') return;
    const timer = setInterval(() => appStore.getState().releaseStudyWaiting(Date.now()), WAITING_POLL_MS);
    return () => clearInterval(timer);
  }, [phase]);
}
