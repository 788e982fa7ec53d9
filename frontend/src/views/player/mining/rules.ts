// Which lines and kinds a mined card is made of.
import type { MineKind } from '../../../api/study';
import type { Cue } from '../../../store/types';

export const KINDS_KEY = 'mine-card-kinds';
export const MINE_KINDS: readonly MineKind[] = ['shadowing', 'dictation'];

// The kinds last chosen, read from their stored JSON list; unknown entries are dropped, and a
// missing, broken or empty list falls back to shadowing alone. Dictation is left out when the
// media's language cannot be dictated.
export function storedKinds(raw: string | null, dictationOffered: boolean): MineKind[] {
  let list: unknown = null;
  try {
    list = raw == null ? null : JSON.parse(raw);
  } catch {
    list = null;
  }
  const kept = Array.isArray(list) ? MINE_KINDS.filter((k) => list.includes(k) && (k !== 'dictation' || dictationOffered)) : [];
  return kept.length ? kept : ['shadowing'];
}

// The selection in playing order; ties keep the order they were selected in.
export const byStart = (cues: readonly Cue[]): Cue[] => [...cues].sort((a, b) => a.start_time - b.start_time);
