// The player: the media element with its subtitle lines, the HUD, the transport keys, the
// operating system's media keys and the waveform panel. Its state is the player's model
// (`playerModel`); opening the media, the clock, the keys, the watch time and the HUD's timer are
// its hooks; this draws them.
import { useRef } from 'react';
import { useT } from '../../i18n/useT';
import { useModel } from '../../shared/useModel';
import { appStore, useApp } from '../../store';
import { fileUrl } from '../../shared/fileUrl';
import { ClipDialog } from './clip/ClipDialog';
import { MissingMedia } from './missing/MissingMedia';
import { Hud, PlayerToolbar, SubtitleLines } from './PlayerParts';
import { initialPlayer, mediaPathOf, playerReducer } from './playerModel';
import { InstantShadowing } from './shadowing/InstantShadowing';
import { TestPopup, useAutoTestPopup } from './shadowing/TestPopup';
import { ScrubPreview } from './scrubPreview/ScrubPreview';
import { elementEvents, useSharedElement } from './useSharedElement';
import { usePlayerFrames } from './usePlayerFrames';
import { usePlayerHud } from './usePlayerHud';
import { usePlayerKeys } from './usePlayerKeys';
import { useMediaOpening } from './useMediaOpening';
import { useWatchTime } from './useWatchTime';
import { WaveformPanel } from './waveform/WaveformPanel';
import './playback/messages';

export function VideoPlayer() {
  const tt = useT();
  const media = useApp((s) => s.selectedMedia);
  const panelOpen = useApp((s) => s.waveformPanelOpen);
  const videoId = useApp((s) => s.videoId);
  const { state, dispatch, latest } = useModel(playerReducer, initialPlayer);
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const path = mediaPathOf(media);

  useAutoTestPopup();
  usePlayerHud(dispatch);
  useMediaOpening(media, { dispatch, latest });
  useSharedElement(videoRef, path);
  usePlayerFrames(videoRef);
  const activity = useWatchTime(videoId, videoRef);
  usePlayerKeys(latest, activity);

  if (!media) {
    return (
      <section className="view player" data-testid="view-video-player">
        <p className="muted">{tt('pl_no_media')}</p>
      </section>
    );
  }

  return (
    <section className="view player" data-testid="view-video-player" style={{ overflowY: 'auto', minHeight: 0 }}>
      <h1 className="view-title" data-testid="player-media-title">
        {media.title}
      </h1>
      {state.error && (
        <p className="error" role="alert" data-testid="player-error">
          {state.error}
        </p>
      )}
      {state.missing && <MissingMedia item={state.missing} onRelinked={(row) => appStore.getState().setSelectedMedia(row)} />}
      <div className="player-stage" style={{ position: 'relative' }}>
        <video
          ref={videoRef}
          data-testid="player-video"
          src={path ? fileUrl('localvideo', path) : undefined}
          preload="auto"
          style={{ width: '100%', maxHeight: '45vh', background: '#000' }}
          {...elementEvents(videoRef, media)}
        />
        <SubtitleLines />
        <TestPopup />
        <InstantShadowing />
        <Hud text={state.hud} />
      </div>
      <ScrubPreview />
      <PlayerToolbar onClip={() => dispatch({ type: 'openClip' })} />
      {panelOpen && videoId != null && <WaveformPanel fps={state.fps} />}
      {state.clip && <ClipDialog onClose={() => dispatch({ type: 'closeClip' })} />}
    </section>
  );
}
