// Starting a voice session: a session left running elsewhere ("already active") is stopped and
// the start tried again after 200 ms, at most 15 attempts in all.

export const VOICE_START_ATTEMPTS = 15;
export const VOICE_RETRY_MS = 200;

export interface VoiceStartDeps {
  start: () => Promise<unknown>;
  stop: () => Promise<unknown>;
  sleep: (ms: number) => Promise<void>;
}

// Rejects with the last error when every attempt failed or on an error of another kind.
export async function startVoiceSession({ start, stop, sleep }: VoiceStartDeps): Promise<unknown> {
  let last: unknown = null;
  for (let attempt = 1; attempt <= VOICE_START_ATTEMPTS; attempt++) {
    try {
      return await start();
    } catch (e) {
      last = e;
      if (!String(e instanceof Error ? e.message : e).includes('already active')) throw e;
      // A session that was not running has nothing to stop; the start below tells its own failure.
      await stop().catch(() => undefined);
      if (attempt < VOICE_START_ATTEMPTS) await sleep(VOICE_RETRY_MS);
    }
  }
  throw last;
}
