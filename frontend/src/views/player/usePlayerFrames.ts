// The player's clock: on each frame the playhead and the active cue follow the media element, the
// repeat and A/B loops jump back, auto-pause stops at a line's end, and the resume position is
// kept every 3 s. The playhead goes to the store, never into the player's state record.
import { useEffect, type RefObject } from 'react';
import { appStore } from '../../store';
import { cueAt } from '../../store/cues';
import { saveResumePosition } from '../../store/mediaPrefs';
import { browserStorage } from '../../store/storage';
import { trueReading } from '../../store/playhead';
import { autoPauseStep, loopStep, newAutoPauseState } from './playback/rules';

const SAVE_EVERY_MS = 3000;

// One step of the clock, with what it keeps from the step before.
function createFrameStep(videoRef: RefObject<HTMLVideoElement | null>) {
  const pauseState = newAutoPauseState();
  let lastSaved = 0;
  return () => {
    const el = videoRef.current;
    const s = appStore.getState();
    if (!el) return;
    // A reading that is not true is not acted on: the frame changes nothing.
    const t = trueReading(el);
    if (t == null) return;
    // While playing, the clock follows in steps of 10 ms; paused, it shows where the media is.
    if (el.paused ? t !== s.currentTime : Math.abs(t - s.currentTime) > 0.01) s.setCurrentTime(t);
    const i = cueAt(s.subtitles, t);
    const active = i >= 0 ? s.subtitles[i].id : null;
    if (active != null && active !== s.activeSubtitleId) s.setActiveSubtitleId(active);
    if (el.paused) {
      pauseState.lastT = null;
      return;
    }
    const looped = s.repeatMode ? s.subtitles.find((c) => c.id === s.loopSubtitleId) : null;
    const loop = loopStep(t, looped, s.loopRange);
    if (loop.kind === 'cancel') s.toggleRepeatMode();
    if (loop.kind === 'jump') {
      el.currentTime = loop.to;
      s.setCurrentTime(loop.to);
      pauseState.lastT = null;
      const rate = s.advanceSpeedLadderStep();
      if (rate != null) el.playbackRate = rate;
      return;
    }
    if (s.autoPauseMode && !s.segmentReplayActive) {
      const hiddenAny = s.hiddenSubtitles.size > 0 || s.hiddenSpeakers.size > 0;
      const stop = autoPauseStep(pauseState, {
        cues: s.subtitles,
        t,
        cueIndexAt: (x) => cueAt(s.subtitles, x),
        latency: s.audioOutputLatency,
        stopsOn: hiddenAny ? (c) => s.hiddenSubtitles.has(c.id) || (c.entity_id != null && s.hiddenSpeakers.has(c.entity_id)) : undefined,
      });
      if (stop) el.pause();
    } else {
      pauseState.lastT = null;
      pauseState.playedId = null;
    }
    const wall = Date.now();
    if (wall - lastSaved >= SAVE_EVERY_MS) {
      lastSaved = wall;
      saveResumePosition(browserStorage(), el, s.videoPath);
    }
  };
}

export function usePlayerFrames(videoRef: RefObject<HTMLVideoElement | null>) {
  useEffect(() => {
    const step = createFrameStep(videoRef);
    let raf = 0;
    const tick = () => {
      raf = requestAnimationFrame(tick);
      step();
    };
    raf = requestAnimationFrame(tick);
    // The web view stops animation frames while the window is hidden or its page is busy; the
    // element's own clock events keep repeat and auto-pause going then. (They do not bubble, so
    // the listener captures.)
    const onTime = (e: Event) => {
      if (e.target === videoRef.current) step();
    };
    document.addEventListener('timeupdate', onTime, true);
    return () => {
      cancelAnimationFrame(raf);
      document.removeEventListener('timeupdate', onTime, true);
    };
  }, [videoRef]);
}
