// Player requests from the assistant ("agent:play-at" {requestId, videoId, seconds}): open the
// item, wait until the player applied the seek, and answer `agent_player_ack` with where it landed.
import { openVideoById } from '../shared/openVideo';
import { appStore } from '../store';
import { api } from '../api';

export const SEEK_WAIT_MS = 8000;

interface PlayAt {
  requestId?: unknown;
  videoId?: unknown;
  seconds?: unknown;
}

function waitForSeek(seconds: number | null): Promise<number> {
  return new Promise((resolve, reject) => {
    const done = () => {
      stop();
      clearTimeout(timer);
      resolve(appStore.getState().currentTime);
    };
    const stop = appStore.subscribe((s) => {
      if (s.pendingSeekSecs == null) done();
    });
    const timer = setTimeout(() => {
      stop();
      const s = appStore.getState();
      if (s.pendingSeekSecs === seconds) s.setPendingSeekSecs(null);
      reject(new Error('the player did not apply the seek'));
    }, SEEK_WAIT_MS);
    if (appStore.getState().pendingSeekSecs == null) done();
  });
}

export async function handlePlayAt(payload: PlayAt): Promise<void> {
  const requestId = payload?.requestId;
  const videoId = Number(payload?.videoId);
  const seconds = typeof payload?.seconds === 'number' ? payload.seconds : null;
  try {
    await openVideoById(videoId, seconds);
    const s = appStore.getState();
    if (s.selectedMedia?.id !== videoId) throw new Error('the player did not accept that video');
    const landedSecs = s.pendingSeekSecs == null ? s.currentTime : await waitForSeek(seconds);
    await api.agent.agentPlayerAck({ requestId, ok: true, landedSecs });
  } catch (e) {
    const reason = e instanceof Error ? e.message : String(e);
    // The agent's request times out on its side when the refusal cannot be sent.
    await api.agent.agentPlayerAck({ requestId, ok: false, reason }).catch(() => {});
  }
}
