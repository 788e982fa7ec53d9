// The player's state as one record, and what opening a media and the learner's doings make of it.
// The playhead stays out of it (the store holds it; it moves every frame), and so does what the
// opened media brings (its cues, peaks and speakers), which the store holds for the other views.
import { cueAt } from '../../store/cues';
import type { Cue, MediaItem } from '../../store/types';
import { missingMediaId } from './missing/rules';

export interface PlayerState {
  // How many media this player has opened: an answer for an earlier one is dropped.
  opened: number;
  // Why the media could not be opened, as the learner reads it.
  error: string | null;
  // The item whose file was not found, with the way to relink it.
  missing: MediaItem | null;
  // The media's frame rate once read; the frame-step keys use the default until then.
  fps: number | null;
  // The one message the HUD shows.
  hud: string | null;
  clip: boolean;
}

export type PlayerEvent =
  | { type: 'open' }
  | { type: 'fpsRead'; opened: number; fps: unknown }
  // `text` is the failure worded for the learner; a file that is gone shows the relink instead.
  | { type: 'openFailed'; opened: number; media: MediaItem; error: unknown; text: string }
  | { type: 'showHud'; text: string }
  | { type: 'hudDone' }
  | { type: 'openClip' }
  | { type: 'closeClip' };

export const initialPlayer = (): PlayerState => ({ opened: 0, error: null, missing: null, fps: null, hud: null, clip: false });

// A change that leaves the record as it was answers the record itself.
const unless = (same: boolean, s: PlayerState, next: () => PlayerState) => (same ? s : next());

export function playerReducer(s: PlayerState, e: PlayerEvent): PlayerState {
  switch (e.type) {
    // Another media: nothing of the one before stays, its frame rate included.
    case 'open':
      return { ...s, opened: s.opened + 1, error: null, missing: null, fps: null };
    case 'fpsRead': {
      if (e.opened !== s.opened) return s;
      const fps = typeof e.fps === 'number' && e.fps > 0 ? e.fps : null;
      return unless(fps === s.fps, s, () => ({ ...s, fps }));
    }
    case 'openFailed': {
      if (e.opened !== s.opened) return s;
      const id = missingMediaId(e.error);
      return id != null ? { ...s, missing: { ...e.media, id } } : { ...s, error: e.text };
    }
    case 'showHud':
      return unless(s.hud === e.text, s, () => ({ ...s, hud: e.text }));
    case 'hudDone':
      return unless(s.hud == null, s, () => ({ ...s, hud: null }));
    case 'openClip':
      return unless(s.clip, s, () => ({ ...s, clip: true }));
    case 'closeClip':
      return unless(!s.clip, s, () => ({ ...s, clip: false }));
  }
}

// The file the element plays: the item's activated copy when it has one.
export const mediaPathOf = (media: MediaItem | null): string | null => (media ? (typeof media.activated_path === 'string' && media.activated_path) || media.path : null);

// The line under the playhead, with its second-language text when that has any.
export function shownLine(cues: readonly Cue[], t: number): { cue: Cue; second: string | null } | null {
  const i = cueAt(cues, t);
  if (i < 0) return null;
  const cue = cues[i];
  return { cue, second: cue.text_secondary?.trim() ? cue.text_secondary : null };
}
