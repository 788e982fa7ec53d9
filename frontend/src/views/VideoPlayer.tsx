// The player: the media element with its subtitle lines, the HUD, the transport keys, the
// operating system's media keys and the waveform panel.
import { useEffect, useRef, useState } from 'react';
import { subscribe } from '../bridge/event';
import { focusedControlKeeps } from '../keyboard/combo';
import { matchShortcut } from '../keyboard/registry';
import { appStore, useApp } from '../store';
import { cueAt } from '../store/cues';
import { readMediaPrefs, saveResumePosition } from '../store/mediaPrefs';
import { browserStorage } from '../store/storage';
import type { Cue, MediaItem } from '../store/types';
import { fileUrl } from '../shared/fileUrl';
import { playheadOf, trueReading } from '../shared/playhead';
import { useT } from '../i18n/useT';
import {
  onMediaKey,
  reportPlayback,
  resetSession,
  runAction,
  setHud,
  setKeepAwake,
  togglePlay,
  tr,
  type MediaKeyPayload,
} from './player/playback/actions';
import { decodePeaks } from './player/waveform/payloads';
import { autoPauseStep, loopStep, newAutoPauseState } from './player/playback/rules';
import { WaveformPanel } from './player/waveform/WaveformPanel';
import { isProEditorKey } from './player/waveform/proKeys';
import { createWatchClock } from './player/playback/watchTime';
import { ClipDialog } from './player/clip/ClipDialog';
import { PracticeModeButtons, TestPopup, useAutoTestPopup } from './player/shadowing/TestPopup';
import { InstantShadowToggle, InstantShadowing } from './player/shadowing/InstantShadowing';
import { ProsodyModeToggle, ProsodyText } from './player/prosody/ProsodyMode';
import { ScrubPreview } from './player/scrubPreview/ScrubPreview';
import { MissingMedia } from './player/missing/MissingMedia';
import { missingMediaId } from './player/missing/rules';
import { api } from '../api';
import './player/playback/messages';
import { useWindowKeys } from '../keyboard/useWindowKeys';

const sortCues = (list: Cue[]) => [...list].sort((a, b) => a.start_time - b.start_time);

// Opens the item with the back end and loads what the player shows; answers that arrive after
// another item was opened are dropped.
async function loadMedia(path: string, title: string, isCurrent: () => boolean): Promise<number | null> {
  const s = appStore.getState();
  const [videoId, cues] = await api.media.openVideo({ videoPath: path, srtPath: null });
  if (!isCurrent()) return null;
  s.resetMediaSessionState();
  s.setVideoId(videoId);
  s.setVideoPath(path);
  s.setSubtitles(sortCues(Array.isArray(cues) ? cues : []));
  s.setEntities([]);
  s.setWaveformData(new Float32Array(0));
  // The desktop's media controls are optional.
  api.shell.mediaSessionMetadata({ title, durationSecs: 0, videoId }).catch(() => {});
  api.speakers.listEntities({ videoId })
    .then((list) => isCurrent() && appStore.getState().setEntities(Array.isArray(list) ? list : []))
    .catch((e) => console.warn('list_entities failed:', e));
  api.media.getWaveform({ videoId, videoPath: path })
    .then((buf) => {
      if (!isCurrent() || appStore.getState().videoId !== videoId) return;
      const p = decodePeaks(buf);
      const st = appStore.getState();
      st.setWaveformFields({
        waveformAudioMs: p.durationMs,
        waveformSamplesPerPeak: p.samplesPerPeak,
        waveformMinSamplesPerPeak: p.baseSamplesPerPeak,
      });
      st.setWaveformData(p.data);
    })
    .catch((e) => isCurrent() && appStore.getState().setWaveformError(String(e)));
  return videoId;
}

// The player's own transport in place of the web view's media controls, so one seek bar shows
// and the skips are the player's 10 s.
function Transport() {
  const tt = useT();
  const playing = useApp((s) => s.isPlaying);
  const [muted, setMuted] = useState(false);
  useEffect(() => {
    const el = appStore.getState().videoEl;
    if (!el) return;
    const sync = () => setMuted(el.muted || el.volume === 0);
    sync();
    el.addEventListener('volumechange', sync);
    return () => el.removeEventListener('volumechange', sync);
  });
  return (
    <>
      <button type="button" data-testid="player-play" data-main-control onClick={() => togglePlay()}>
        {tt(playing ? 'pl_pause' : 'pl_play')}
      </button>
      <button type="button" data-testid="player-seek-back" title={tt('pl_seek_back_tip')} aria-label={tt('pl_seek_back_tip')} onClick={() => runAction('player.seek-back')}>
        {tt('pl_seek_back')}
      </button>
      <button type="button" data-testid="player-seek-forward" title={tt('pl_seek_forward_tip')} aria-label={tt('pl_seek_forward_tip')} onClick={() => runAction('player.seek-forward')}>
        {tt('pl_seek_forward')}
      </button>
      <button type="button" data-testid="player-mute" aria-pressed={muted} onClick={() => runAction('player.mute')}>
        {tt(muted ? 'pl_unmute' : 'pl_mute')}
      </button>
    </>
  );
}

export function VideoPlayer() {
  const tt = useT();
  const media = useApp((s) => s.selectedMedia);
  const cues = useApp((s) => s.subtitles);
  const currentTime = useApp((s) => s.currentTime);
  const visible = useApp((s) => s.subtitleVisible);
  const blurred = useApp((s) => s.subtitleBlurred);
  const panelOpen = useApp((s) => s.waveformPanelOpen);
  const videoId = useApp((s) => s.videoId);
  const [hudText, setHudText] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The item whose file was not found, with the way to relink it.
  const [missing, setMissing] = useState<MediaItem | null>(null);
  const [fps, setFps] = useState<number | null>(null);
  const [clipOpen, setClipOpen] = useState(false);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const openSeq = useRef(0);
  useAutoTestPopup();

  // The HUD: one message at a time, each for its own time.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    setHud((text, ms = 1500) => {
      setHudText(text);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setHudText(null), ms);
    });
    return () => {
      if (timer) clearTimeout(timer);
      setHud(() => {});
    };
  }, []);

  const path = media ? (typeof media.activated_path === 'string' && media.activated_path) || media.path : null;

  useEffect(() => {
    if (!media) return;
    const seq = ++openSeq.current;
    const isCurrent = () => openSeq.current === seq;
    setError(null);
    setMissing(null);
    setFps(null);
    resetSession();
    // The last item's playhead is not this one's: it reads 0 until the element answers.
    appStore.getState().setCurrentTime(0);
    loadMedia(media.path, media.title ?? '', isCurrent)
      .then((id) => {
        if (id == null) return;
        api.media.getVideoFps({ videoPath: media.path })
          .then((f) => isCurrent() && setFps(typeof f === 'number' && f > 0 ? f : null))
          // Without a frame rate the frame-step keys step by the default.
          .catch(() => {});
      })
      .catch((e) => {
        if (!isCurrent()) return;
        const id = missingMediaId(e);
        if (id != null) setMissing({ ...media, id });
        else setError(tr('pl_open_failed', { error: String(e) }));
      });
  }, [media]);

  // The element is shared with the store for the palette and the subtitle panel.
  useEffect(() => {
    const el = videoRef.current;
    appStore.getState().setVideoEl(el);
    return () => {
      const s = appStore.getState();
      saveResumePosition(browserStorage(), el, s.videoPath);
      setKeepAwake(false);
      if (s.videoEl === el) s.setVideoEl(null);
    };
  }, [path]);

  // Per frame: the clock, the active cue, the loops and auto-pause.
  useEffect(() => {
    let raf = 0;
    const pauseState = newAutoPauseState();
    let lastSaved = 0;
    const step = () => {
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
          stopsOn: hiddenAny
            ? (c) => s.hiddenSubtitles.has(c.id) || (c.entity_id != null && s.hiddenSpeakers.has(c.entity_id))
            : undefined,
        });
        if (stop) el.pause();
      } else {
        pauseState.lastT = null;
        pauseState.playedId = null;
      }
      const wall = Date.now();
      if (wall - lastSaved >= 3000) {
        lastSaved = wall;
        saveResumePosition(browserStorage(), el, s.videoPath);
      }
    };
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
  }, []);

  // The transport keys; with Pro Mode on and the panel open, the editor's keys are its own. A key
  // also counts as activity for the watch clock.
  const watchClock = useRef<ReturnType<typeof createWatchClock> | null>(null);
  useWindowKeys({
    keydown: (e) => {
      watchClock.current?.activity();
      if (e.defaultPrevented || e.isComposing || focusedControlKeeps(e)) return;
      const s = appStore.getState();
      if (s.currentView !== 'player' || !s.videoEl) return;
      if (s.waveformProMode && s.waveformPanelOpen && isProEditorKey(e)) return;
      const id = matchShortcut(e);
      if (!id) return;
      if (s.testPopupOpen && id !== 'player.test-popup') return;
      if (runAction(id, fps ?? 30)) e.preventDefault();
    },
  });

  useEffect(() => subscribe<MediaKeyPayload>('media-key', (e) => onMediaKey(e.payload)), []);

  // Watch time of the open item, sent through the store.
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
  }, [videoId]);

  const onLoaded = () => {
    const el = videoRef.current;
    const s = appStore.getState();
    if (!el || !media) return;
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
  };

  const onPlayState = (playing: boolean) => {
    const el = videoRef.current;
    appStore.getState().setIsPlaying(playing);
    if (el) reportPlayback(playing, playheadOf(el, appStore.getState().currentTime));
    if (!playing && el) saveResumePosition(browserStorage(), el, appStore.getState().videoPath);
  };

  if (!media) {
    return (
      <section className="view player" data-testid="view-video-player">
        <p className="muted">{tt('pl_no_media')}</p>
      </section>
    );
  }

  const i = cueAt(cues, currentTime);
  const cue = i >= 0 ? cues[i] : null;
  const second = cue?.text_secondary?.trim() ? cue.text_secondary : null;

  return (
    <section className="view player" data-testid="view-video-player" style={{ overflowY: 'auto', minHeight: 0 }}>
      <h1 className="view-title" data-testid="player-media-title">
        {media.title}
      </h1>
      {error && (
        <p className="error" role="alert" data-testid="player-error">
          {error}
        </p>
      )}
      {missing && <MissingMedia item={missing} onRelinked={(row) => appStore.getState().setSelectedMedia(row)} />}
      <div className="player-stage" style={{ position: 'relative' }}>
        <video
          ref={videoRef}
          data-testid="player-video"
          src={path ? fileUrl('localvideo', path) : undefined}
          preload="auto"
          style={{ width: '100%', maxHeight: '45vh', background: '#000' }}
          onLoadedMetadata={onLoaded}
          onPlay={() => onPlayState(true)}
          onPause={() => onPlayState(false)}
          onEnded={() => onPlayState(false)}
          onSeeked={() => {
            const el = videoRef.current;
            if (el) {
              reportPlayback(!el.paused, playheadOf(el, appStore.getState().currentTime));
              saveResumePosition(browserStorage(), el, appStore.getState().videoPath);
            }
          }}
        />
        {visible && cue && (
          <div
            className="player-subtitles"
            data-testid="player-subtitles"
            style={{ position: 'absolute', left: 0, right: 0, bottom: '3.5em', textAlign: 'center', pointerEvents: 'none' }}
          >
            <div
              data-testid="player-subtitle-main"
              style={{ color: '#fff', textShadow: '0 0 4px #000', fontSize: '1.4em', filter: blurred ? 'blur(6px)' : undefined }}
            >
              <ProsodyText cue={cue} />
            </div>
            {second && (
              <div data-testid="player-subtitle-second" style={{ color: '#ddd', textShadow: '0 0 4px #000' }}>
                {second}
              </div>
            )}
          </div>
        )}
        <TestPopup />
        <InstantShadowing />
        {hudText && (
          <div
            className="player-hud"
            data-testid="player-hud"
            role="status"
            style={{ position: 'absolute', top: '1em', left: '50%', transform: 'translateX(-50%)', background: 'rgba(0,0,0,0.7)', color: '#fff', padding: '0.3em 0.8em', borderRadius: 6 }}
          >
            {hudText}
          </div>
        )}
      </div>
      <ScrubPreview />
      <div className="player-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.5em', marginTop: '0.5em' }}>
        <Transport />
        <button
          type="button"
          data-testid="player-toggle-waveform"
          aria-pressed={panelOpen}
          onClick={() => appStore.getState().setWaveformFields({ waveformPanelOpen: !panelOpen })}
        >
          {tt('pl_waveform')}
        </button>
        <button type="button" data-testid="player-open-clip" onClick={() => setClipOpen(true)}>
          {tt('pl_clip')}
        </button>
        <PracticeModeButtons />
        <InstantShadowToggle />
        <ProsodyModeToggle />
      </div>
      {panelOpen && videoId != null && <WaveformPanel fps={fps} />}
      {clipOpen && <ClipDialog onClose={() => setClipOpen(false)} />}
    </section>
  );
}
