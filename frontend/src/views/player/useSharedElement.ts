// The media element: shared with the store for the palette and the subtitle panel, and what its
// own events do (the stored speed, volume and resume position once it has loaded, the media
// session and keep-awake on play and pause, the resume position on a pause and a seek).
import { useEffect, type RefObject } from 'react';
import { api } from '../../api';
import { appStore } from '../../store';
import { readMediaPrefs, saveResumePosition } from '../../store/mediaPrefs';
import { browserStorage } from '../../store/storage';
import type { MediaItem } from '../../store/types';
import { playheadOf } from '../../store/playhead';
import { reportPlayback, setKeepAwake } from './playback';

// The element is the store's while this media's path is shown; leaving keeps the position.
export function useSharedElement(videoRef: RefObject<HTMLVideoElement | null>, path: string | null) {
  useEffect(() => {
    const el = videoRef.current;
    appStore.getState().setVideoEl(el);
    return () => {
      const s = appStore.getState();
      saveResumePosition(browserStorage(), el, s.videoPath);
      setKeepAwake(false);
      if (s.videoEl === el) s.setVideoEl(null);
    };
  }, [videoRef, path]);
}

const keepPosition = (el: HTMLVideoElement) => saveResumePosition(browserStorage(), el, appStore.getState().videoPath);

function loaded(el: HTMLVideoElement, media: MediaItem) {
  const s = appStore.getState();
  s.setDuration(el.duration);
  // The desktop's media controls are optional.
  api.shell.mediaSessionMetadata({ title: media.title ?? '', durationSecs: el.duration, videoId: s.videoId }).catch(() => {});
  const prefs = readMediaPrefs(browserStorage(), media.path);
  if (typeof prefs.speed === 'number' && prefs.speed > 0) el.playbackRate = prefs.speed;
  if (typeof prefs.volume === 'number') el.volume = Math.min(1, Math.max(0, prefs.volume));
  if (s.pendingSeekSecs != null) {
    el.currentTime = s.pendingSeekSecs;
    s.setPendingSeekSecs(null);
  } else if (playheadOf(el, 0) <= 1 && typeof prefs.positionSecs === 'number' && prefs.positionSecs > 0) {
    el.currentTime = Math.min(prefs.positionSecs, el.duration || prefs.positionSecs);
  }
}

function playState(el: HTMLVideoElement | null, playing: boolean) {
  appStore.getState().setIsPlaying(playing);
  if (el) reportPlayback(playing, playheadOf(el, appStore.getState().currentTime));
  if (!playing && el) keepPosition(el);
}

// The element's event handlers for the media shown.
export function elementEvents(videoRef: RefObject<HTMLVideoElement | null>, media: MediaItem) {
  return {
    onLoadedMetadata: () => {
      if (videoRef.current) loaded(videoRef.current, media);
    },
    onPlay: () => playState(videoRef.current, true),
    onPause: () => playState(videoRef.current, false),
    onEnded: () => playState(videoRef.current, false),
    onSeeked: () => {
      const el = videoRef.current;
      if (!el) return;
      reportPlayback(!el.paused, playheadOf(el, appStore.getState().currentTime));
      keepPosition(el);
    },
  };
}
