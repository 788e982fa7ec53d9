// What each fixed action of the palette does.
import { saveDialog } from '../bridge/shell';
import { t } from '../i18n/t';
import { appStore } from '../store';
import { writeMediaPrefs } from '../store/mediaPrefs';
import { browserStorage } from '../store/storage';
import { playheadOf } from '../store/playhead';
import { checkForUpdate } from '../shared/updateService';
import { openShortcutOverlay } from './ShortcutOverlay';
import { stepZoom } from './zoom';
import { api } from '../api';

const FRAME_SECS = 1 / 30;

const s = () => appStore.getState();
const tr = (key: string, vars?: Record<string, string | number>) => t(s().uiLang, key, vars);

function mediaPrefsPath(): string | null {
  return s().videoPath ?? s().selectedMedia?.path ?? null;
}

// Rate ± 0.25, to the nearest hundredth, within 0.25..2, kept in the item's preferences.
export function nextRate(rate: number, delta: number): number {
  return Math.min(2, Math.max(0.25, Math.round((rate + delta) * 100) / 100));
}

function changeSpeed(delta: number) {
  const el = s().videoEl;
  if (!el) return;
  el.playbackRate = nextRate(el.playbackRate || 1, delta);
  const path = mediaPrefsPath();
  if (path) writeMediaPrefs(browserStorage(), path, { speed: el.playbackRate });
}

function toggleMute() {
  const el = s().videoEl;
  if (!el) return;
  if (el.volume > 0) {
    s().setVolumeBeforeMute(el.volume);
    el.volume = 0;
  } else {
    el.volume = s().volumeBeforeMute ?? 1;
  }
  const path = mediaPrefsPath();
  if (path) writeMediaPrefs(browserStorage(), path, { volume: el.volume });
}

function frameStep(direction: 1 | -1) {
  const el = s().videoEl;
  if (!el) return;
  if (!el.paused) el.pause();
  const time = Math.max(0, playheadOf(el, s().currentTime) + direction * FRAME_SECS);
  el.currentTime = time;
  s().notifyManualSeek(time);
}

function today(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

async function backupNow() {
  const dest = await saveDialog({ title: tr('cmd_backup_dialog'), defaultPath: `vellumora-backup-${today()}.zip`, filters: [{ name: 'ZIP', extensions: ['zip'] }] });
  if (!dest) return;
  try {
    await api.backup.backupCreate({ destPath: dest });
    s().notify(tr('cmd_backup_created'), 'info');
  } catch (e) {
    s().notify(String(e));
  }
}

// The open update check: the learner asked, so the answer is shown (an update and a failure in
// the update banner, "up to date" as a notice).
async function checkUpdates() {
  await checkForUpdate({ silent: false });
  if (s().updatePhase.kind === 'up-to-date') s().notify(tr('update_up_to_date'), 'info');
}

const libraryView = (view: Parameters<ReturnType<typeof s>['setLibView']>[0]) => {
  s().setCurrentView('library');
  s().setLibView(view);
};

export const PALETTE_EFFECTS: Record<string, () => void | Promise<void>> = {
  'nav.player': () => libraryView('player'),
  'nav.chat': () => libraryView('chat'),
  'nav.card': () => libraryView('card-study'),
  'nav.speaker': () => libraryView('speaker'),
  'nav.dashboard': () => libraryView('dashboard'),
  'nav.settings': () => s().openSettings(),
  'nav.back-to-library': () => s().setCurrentView('library'),
  'nav.close-media': () => s().closeMedia(),
  'playback.toggle-play': () => {
    const el = s().videoEl;
    if (!el) return;
    if (el.paused) void el.play();
    else el.pause();
  },
  'playback.toggle-repeat': () => s().toggleRepeatMode(),
  'playback.toggle-subtitles': () => s().toggleSubtitleVisible(),
  'playback.toggle-blur': () => s().toggleSubtitleBlurred(),
  'playback.toggle-autopause': () => s().toggleAutoPauseMode(),
  'playback.toggle-speed-ladder': () => s().toggleSpeedLadderMode(),
  'playback.clear-loop': () => s().clearLoopRange(),
  'playback.mute': toggleMute,
  'playback.fullscreen': () => s().setIsFullscreen(!s().isFullscreen),
  'playback.speed-up': () => changeSpeed(0.25),
  'playback.speed-down': () => changeSpeed(-0.25),
  'playback.frame-back': () => frameStep(-1),
  'playback.frame-forward': () => frameStep(1),
  'data.open-file': () => {
    libraryView('player');
    s().requestOpenFile();
  },
  'data.show-shortcuts': () => openShortcutOverlay(),
  'data.backup-now': backupNow,
  'data.open-logs': () => api.logs.revealLogsDir().then(() => undefined),
  'data.check-updates': checkUpdates,
  'view.toggle-waveform': () => s().setWaveformFields({ waveformPanelOpen: !s().waveformPanelOpen }),
  'view.toggle-pro-mode': () => s().setWaveformFields({ waveformProMode: !s().waveformProMode }),
  'view.zoom-in': () => void stepZoom(1),
  'view.zoom-out': () => void stepZoom(-1),
  'view.zoom-reset': () => void stepZoom(0),
  'view.theme-light': () => s().setTheme('light'),
  'view.theme-dark': () => s().setTheme('dark'),
  'view.theme-system': () => s().setTheme('system'),
};
