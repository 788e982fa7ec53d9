import { isPlainObject, readJson, type KeyValueStorage } from './storage';
import { isTrueReading } from './playhead';

export interface MediaPrefs {
  positionSecs?: number;
  updatedAt?: number;
  speed?: number;
  volume?: number;
  [k: string]: unknown;
}

const key = (path: string) => `media-prefs:${path}`;

export function readMediaPrefs(storage: KeyValueStorage, path: string): MediaPrefs {
  const v = readJson<unknown>(storage, key(path));
  return isPlainObject(v) ? (v as MediaPrefs) : {};
}

export function writeMediaPrefs(storage: KeyValueStorage, path: string, fields: MediaPrefs): void {
  storage.setItem(key(path), JSON.stringify({ ...readMediaPrefs(storage, path), ...fields }));
}

// Starting again near the very start or the very end is what a learner expects, so such
// positions are not resumed.
export function resumePosition(position: unknown, duration: unknown): number {
  if (typeof position !== 'number' || !Number.isFinite(position) || position <= 5) return 0;
  if (typeof duration === 'number' && Number.isFinite(duration) && position >= duration * 0.95) return 0;
  return position;
}

export interface MediaElementLike {
  readyState: number;
  ended: boolean;
  currentTime: number;
  duration?: number;
}

export function saveResumePosition(
  storage: KeyValueStorage,
  el: MediaElementLike | null | undefined,
  path: string | null | undefined,
  now: () => number = Date.now,
): boolean {
  if (!el || !path || el.readyState === 0) return false;
  // A reading that is not true would resume the item somewhere it never was.
  if (!el.ended && !isTrueReading(el.currentTime, el.duration ?? NaN)) return false;
  writeMediaPrefs(storage, path, { positionSecs: el.ended ? 0 : el.currentTime, updatedAt: now() });
  return true;
}
