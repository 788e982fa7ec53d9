// Where the frame's later companions plug in: the updater and release notes, the tour, the
// first-run wizard, leaderboard synchronisation, celebrations, the import from the maker's
// service, agent playback and memory auto-indexing. Each registers once, before the frame
// mounts, and the frame runs and shows what is registered.
import type { ComponentType } from 'react';

export type Layout = 'library' | 'player';

export interface FrameExtension {
  id: string;
  // Shown above the views in the layouts listed (both when omitted).
  overlay?: ComponentType;
  layouts?: Layout[];
  // Runs when the frame mounts; the answer, when given, is run when it goes away.
  mount?: () => (() => void) | void;
  // Offered every deep link (at start and while running) before the frame's own handling;
  // answering true means the link was taken.
  deepLink?: (url: string) => boolean;
}

const registered: FrameExtension[] = [];

export function registerFrameExtension(ext: FrameExtension): void {
  const at = registered.findIndex((e) => e.id === ext.id);
  if (at >= 0) registered[at] = ext;
  else registered.push(ext);
}

export function frameExtensions(): readonly FrameExtension[] {
  return registered;
}
