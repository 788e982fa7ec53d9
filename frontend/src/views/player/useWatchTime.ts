// The watch time of the open media, sent through the store: the clock ticks once a second, counts
// what the learner plays while the page is visible and they are active, and is sent when playback
// stops, the page is hidden or the media changes.
import { useCallback, useEffect, useRef, type RefObject } from 'react';
import { appStore } from '../../store';
import { createWatchClock } from './playback/watchTime';

// Answers the learner's activity: a key, a move of the pointer or the wheel keeps the clock going.
export function useWatchTime(videoId: number | null, videoRef: RefObject<HTMLVideoElement | null>): () => void {
  const watchClock = useRef<ReturnType<typeof createWatchClock> | null>(null);
  useEffect(() => {
    if (videoId == null) return;
    const clock = createWatchClock({ now: Date.now, send: (ms) => appStore.getState().accrueWatch(videoId, ms) });
    clock.activity();
    watchClock.current = clock;
    const active = () => clock.activity();
    const playing = () => !!videoRef.current && !videoRef.current.paused;
    const timer = setInterval(() => clock.tick(playing(), document.visibilityState === 'visible'), 1000);
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') void clock.flush();
    };
    const onStop = () => void clock.flush();
    const el = videoRef.current;
    el?.addEventListener('pause', onStop);
    el?.addEventListener('ended', onStop);
    window.addEventListener('pointermove', active);
    window.addEventListener('wheel', active);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      el?.removeEventListener('pause', onStop);
      el?.removeEventListener('ended', onStop);
      window.removeEventListener('pointermove', active);
      window.removeEventListener('wheel', active);
      if (watchClock.current === clock) watchClock.current = null;
      document.removeEventListener('visibilitychange', onVisibility);
      void clock.flush();
    };
  }, [videoId, videoRef]);
  return useCallback(() => watchClock.current?.activity(), []);
}
