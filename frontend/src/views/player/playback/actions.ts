// What the player's shortcut ids and the operating system's media keys do to the media element.
import { formatNumber } from '../../../i18n/format';
import { trNow } from '../../../i18n/useT';
import { nextRate } from '../../../keyboard/paletteActions';
import { appStore } from '../../../store';
import { cueAt, nextCue, previousCue } from '../../../store/cues';
import { writeMediaPrefs } from '../../../store/mediaPrefs';
import { browserStorage } from '../../../store/storage';
import { playheadOf, trueReading } from '../../../store/playhead';
import { clampVolume, mediaKeyTarget } from './rules';
import { api } from '../../../api';
import './messages';

const st = () => appStore.getState();
export const tr = trNow;

type Hud = (text: string, ms?: number) => void;
let hud: Hud = () => {};
export function setHud(h: Hud): void {
  hud = h;
}
export const showHud = (text: string, ms = 1500) => hud(text, ms);

const prefsPath = () => st().videoPath ?? st().selectedMedia?.path ?? null;
function savePrefs(fields: Record<string, number>) {
  const path = prefsPath();
  if (path) writeMediaPrefs(browserStorage(), path, fields);
}

// Plays the media from `start` once and stops at `end` (a line, an answer, a question).
export function playRange(start: number, end: number): void {
  const s = st();
  const el = s.videoEl;
  if (!el) return;
  s.setSegmentReplayActive(true);
  el.currentTime = start;
  const stopAt = () => {
    const t = trueReading(el);
    if (el.paused || (t != null && t >= end)) {
      if (!el.paused) el.pause();
      el.removeEventListener('timeupdate', stopAt);
      st().setSegmentReplayActive(false);
    }
  };
  el.addEventListener('timeupdate', stopAt);
  // A refused play ends the replay quietly: the video stays paused, which the learner sees.
  el.play().catch(() => {
    el.removeEventListener('timeupdate', stopAt);
    st().setSegmentReplayActive(false);
  });
}

export function seekTo(time: number): void {
  const el = st().videoEl;
  if (!el) return;
  const d = Number.isFinite(el.duration) ? el.duration : Number.POSITIVE_INFINITY;
  const target = Math.min(Math.max(0, time), d);
  el.currentTime = target;
  st().notifyManualSeek(target);
}

function setRate(delta: number) {
  const el = st().videoEl;
  if (!el) return;
  const rate = nextRate(el.playbackRate || 1, delta);
  el.playbackRate = rate;
  savePrefs({ speed: rate });
  showHud(tr('pl_hud_speed', { rate }));
}

function setVolume(v: number) {
  const el = st().videoEl;
  if (!el) return;
  el.volume = clampVolume(v);
  if (el.volume > 0) st().setVolumeBeforeMute(el.volume);
  savePrefs({ volume: el.volume });
  showHud(tr('pl_hud_volume', { pct: Math.round(el.volume * 100) }));
}

function frameStep(dir: 1 | -1, fps: number) {
  const el = st().videoEl;
  if (!el) return;
  el.pause();
  seekTo(playheadOf(el, st().currentTime) + dir / (fps > 0 ? fps : 30));
  showHud(tr(dir > 0 ? 'pl_hud_frame_fwd' : 'pl_hud_frame_back'));
}

export function togglePlay(): void {
  const el = st().videoEl;
  if (!el) return;
  if (el.paused) el.play().catch((e) => console.warn('play failed:', e));
  else el.pause();
}

const now = () => playheadOf(st().videoEl, st().currentTime);

// Set by the practice modules (test popup, instant shadowing) when they load.
export const practiceHooks: { testPopup?: () => boolean; instantShadow?: () => boolean } = {};

export function runAction(id: string, fps = 30): boolean {
  const s = st();
  const el = s.videoEl;
  switch (id) {
    case 'player.play-pause':
      togglePlay();
      return true;
    case 'player.seek-forward':
      seekTo(now() + 10);
      showHud(tr('pl_hud_seek_fwd'));
      return true;
    case 'player.seek-back':
      seekTo(now() - 10);
      showHud(tr('pl_hud_seek_back'));
      return true;
    case 'player.next-cue': {
      const i = nextCue(s.subtitles, now());
      if (i >= 0) seekTo(s.subtitles[i].start_time);
      return true;
    }
    case 'player.prev-cue': {
      const i = previousCue(s.subtitles, now());
      if (i >= 0) seekTo(s.subtitles[i].start_time);
      return true;
    }
    case 'player.repeat': {
      // Repeat loops the line under the playhead, or the last active one in a gap.
      if (!s.repeatMode) {
        const i = cueAt(s.subtitles, now());
        if (i >= 0) s.setActiveSubtitleId(s.subtitles[i].id);
      }
      st().toggleRepeatMode();
      showHud(tr(st().repeatMode ? 'pl_hud_repeat_on' : 'pl_hud_repeat_off'));
      return true;
    }
    case 'player.subtitle-visibility':
      s.toggleSubtitleVisible();
      showHud(tr(st().subtitleVisible ? 'pl_hud_subs_on' : 'pl_hud_subs_off'));
      return true;
    case 'player.blur':
      s.toggleSubtitleBlurred();
      showHud(tr(st().subtitleBlurred ? 'pl_hud_blur_on' : 'pl_hud_blur_off'));
      return true;
    case 'player.speed-down':
      setRate(-0.25);
      return true;
    case 'player.speed-up':
      setRate(0.25);
      return true;
    case 'player.loop-in': {
      const at = now();
      s.markLoopIn(at);
      showHud(tr('pl_hud_loop_in', { time: formatNumber(st().uiLang, at, 2) }));
      return true;
    }
    case 'player.loop-out': {
      if (st().markLoopOut(now())) {
        const r = st().loopRange!;
        showHud(tr('pl_hud_loop_ab', { start: formatNumber(st().uiLang, r.start, 2), end: formatNumber(st().uiLang, r.end, 2) }));
      } else showHud(tr('pl_hud_loop_need_in'));
      return true;
    }
    case 'player.loop-clear':
      s.clearLoopRange();
      showHud(tr('pl_hud_loop_cleared'));
      return true;
    case 'player.auto-pause':
      s.toggleAutoPauseMode();
      if (st().autoPauseMode && (st().hiddenSubtitles.size > 0 || st().hiddenSpeakers.size > 0)) showHud(tr('pl_hud_autopause_hidden'));
      else showHud(tr(st().autoPauseMode ? 'pl_hud_autopause_on' : 'pl_hud_autopause_off'));
      return true;
    case 'player.speed-ladder':
      s.toggleSpeedLadderMode();
      if (st().speedLadderMode && el) el.playbackRate = 0.7;
      showHud(tr(st().speedLadderMode ? 'pl_hud_ladder_on' : 'pl_hud_ladder_off'));
      return true;
    case 'player.volume-up':
      setVolume((el?.volume ?? 1) + 0.05);
      return true;
    case 'player.volume-down':
      setVolume((el?.volume ?? 1) - 0.05);
      return true;
    case 'player.mute':
      if (!el) return true;
      if (el.volume > 0) {
        s.setVolumeBeforeMute(el.volume);
        el.volume = 0;
      } else el.volume = s.volumeBeforeMute ?? 1;
      savePrefs({ volume: el.volume });
      showHud(tr('pl_hud_volume', { pct: Math.round(el.volume * 100) }));
      return true;
    case 'player.fullscreen':
      s.setIsFullscreen(!s.isFullscreen);
      return true;
    case 'player.frame-back':
      frameStep(-1, fps);
      return true;
    case 'player.frame-forward':
      frameStep(1, fps);
      return true;
    case 'player.test-popup':
      if (practiceHooks.testPopup) return practiceHooks.testPopup();
      showHud(tr('pl_hud_test_need_mode'));
      return true;
    case 'player.instant-shadow':
      return practiceHooks.instantShadow?.() ?? false;
    default:
      return false;
  }
}

export interface MediaKeyPayload {
  action?: string;
  seconds?: number;
}

// A "media-key" event from the operating system's media session.
export function onMediaKey(p: MediaKeyPayload): void {
  const el = st().videoEl;
  if (!el || !p || typeof p.action !== 'string') return;
  if (p.action === 'play') {
    // A play the page refuses leaves the video paused, which the learner sees.
    el.play().catch(() => {});
    return;
  }
  if (p.action === 'pause') {
    el.pause();
    return;
  }
  if (p.action === 'toggle') {
    togglePlay();
    return;
  }
  const cues = st().subtitles;
  const target = mediaKeyTarget(
    p.action,
    p.seconds,
    playheadOf(el, st().currentTime),
    cues,
    (t) => nextCue(cues, t),
    (t) => previousCue(cues, t),
  );
  if (target != null) seekTo(target);
}

// The operating system's media session hears play, pause, end and seek, without repeats of
// the same state at nearly the same place.
let lastSession: { playing: boolean; pos: number } | null = null;
let keepAwake = false;
export function reportPlayback(playing: boolean, pos: number): void {
  if (!lastSession || lastSession.playing !== playing || Math.abs(lastSession.pos - pos) > 0.5) {
    lastSession = { playing, pos };
    // The desktop's media controls are optional.
    api.shell.mediaSessionPlayback({ playing, positionSecs: pos }).catch(() => {});
  }
  setKeepAwake(playing);
}
export function setKeepAwake(on: boolean): void {
  if (keepAwake === on) return;
  keepAwake = on;
  // Without the keep-awake the screen may only dim as usual.
  api.shell.setPlaybackKeepawake({ active: on }).catch(() => {});
}
export function resetSession(): void {
  lastSession = null;
}
