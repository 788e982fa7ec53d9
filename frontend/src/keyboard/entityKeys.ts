// E then a digit: assigns the n-th speaker entity of the open item to the active cue. "e" arms
// the sequence for 1,500 ms and the next key press ends it.
export const ENTITY_SEQUENCE_MS = 1500;

export type EntityKeyOutcome = { kind: 'armed' } | { kind: 'assign'; n: number } | { kind: 'disarmed' } | null;

export interface EntityKeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  typing: boolean;
  proMode: boolean;
}

export function createEntitySequence(now: () => number = Date.now) {
  let armedAt: number | null = null;
  return {
    key(e: EntityKeyPress): EntityKeyOutcome {
      // The waveform's professional mode has its own sequence.
      if (e.proMode || e.typing) {
        armedAt = null;
        return null;
      }
      if (armedAt != null) {
        const live = now() - armedAt <= ENTITY_SEQUENCE_MS;
        armedAt = null;
        if (live && /^[1-9]$/.test(e.key) && !e.ctrlKey && !e.metaKey) return { kind: 'assign', n: Number(e.key) };
        return { kind: 'disarmed' };
      }
      if ((e.key === 'e' || e.key === 'E') && !e.ctrlKey && !e.metaKey) {
        armedAt = now();
        return { kind: 'armed' };
      }
      return null;
    },
  };
}
