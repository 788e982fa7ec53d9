// What the player draws around its media element: the subtitle lines over it, the HUD, and the
// toolbar with the player's own transport.
import { useEffect, useState } from 'react';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { runAction, togglePlay } from './playback';
import { shownLine } from './playerModel';
import { ProsodyModeToggle, ProsodyText } from './prosody/ProsodyMode';
import { InstantShadowToggle } from './shadowing/InstantShadowing';
import { PracticeModeButtons } from './shadowing/TestPopup';

// The line under the playhead over the picture; it follows the playhead by itself, so the rest
// of the player is not drawn again on every frame.
export function SubtitleLines() {
  const cues = useApp((s) => s.subtitles);
  const currentTime = useApp((s) => s.currentTime);
  const visible = useApp((s) => s.subtitleVisible);
  const blurred = useApp((s) => s.subtitleBlurred);
  const line = shownLine(cues, currentTime);
  if (!visible || !line) return null;
  return (
    <div
      className="player-subtitles"
      data-testid="player-subtitles"
      style={{ position: 'absolute', left: 0, right: 0, bottom: '3.5em', textAlign: 'center', pointerEvents: 'none' }}
    >
      <div data-testid="player-subtitle-main" style={{ color: '#fff', textShadow: '0 0 4px #000', fontSize: '1.4em', filter: blurred ? 'blur(6px)' : undefined }}>
        <ProsodyText cue={line.cue} />
      </div>
      {line.second && (
        <div data-testid="player-subtitle-second" style={{ color: '#ddd', textShadow: '0 0 4px #000' }}>
          {line.second}
        </div>
      )}
    </div>
  );
}

export function Hud({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <div
      className="player-hud"
      data-testid="player-hud"
      role="status"
      style={{ position: 'absolute', top: '1em', left: '50%', transform: 'translateX(-50%)', background: 'rgba(0,0,0,0.7)', color: '#fff', padding: '0.3em 0.8em', borderRadius: 6 }}
    >
      {text}
    </div>
  );
}

// The player's own transport in place of the web view's media controls, so one seek bar shows
// and the skips are the player's 10 s.
function Transport() {
  const tt = useT();
  const playing = useApp((s) => s.isPlaying);
  const el = useApp((s) => s.videoEl);
  const [muted, setMuted] = useState(false);
  useEffect(() => {
    if (!el) return;
    const sync = () => setMuted(el.muted || el.volume === 0);
    sync();
    el.addEventListener('volumechange', sync);
    return () => el.removeEventListener('volumechange', sync);
  }, [el]);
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

export function PlayerToolbar({ onClip }: { onClip: () => void }) {
  const tt = useT();
  const panelOpen = useApp((s) => s.waveformPanelOpen);
  return (
    <div className="player-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.5em', marginTop: '0.5em' }}>
      <Transport />
      <button type="button" data-testid="player-toggle-waveform" aria-pressed={panelOpen} onClick={() => appStore.getState().setWaveformFields({ waveformPanelOpen: !panelOpen })}>
        {tt('pl_waveform')}
      </button>
      <button type="button" data-testid="player-open-clip" onClick={onClip}>
        {tt('pl_clip')}
      </button>
      <PracticeModeButtons />
      <InstantShadowToggle />
      <ProsodyModeToggle />
    </div>
  );
}
