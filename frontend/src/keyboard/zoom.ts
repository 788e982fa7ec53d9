// The interface zoom: fixed steps, kept in local storage "ui-zoom" and applied to the web view.
import { setWebviewZoom } from '../bridge/shell';
import { browserStorage, type KeyValueStorage } from '../store/storage';

export const ZOOM_STEPS = [0.8, 0.9, 1, 1.1, 1.25, 1.5] as const;
export const ZOOM_KEY = 'ui-zoom';
const MIN = ZOOM_STEPS[0];
const MAX = ZOOM_STEPS[ZOOM_STEPS.length - 1];
const EPS = 1e-9;

// A stored value that is not a finite number or lies outside 0.8..1.5 reads as 1.
export function readZoom(storage: KeyValueStorage): number {
  const raw = storage.getItem(ZOOM_KEY);
  if (raw == null || raw.trim() === '') return 1;
  const v = Number(raw);
  return Number.isFinite(v) && v >= MIN - EPS && v <= MAX + EPS ? v : 1;
}

// One step in (1), out (-1) or back to 1 (0): the smallest step above, or the largest below,
// the current value; at either end the value stays.
export function nextZoom(current: number, direction: 1 | -1 | 0): number {
  if (direction === 0) return 1;
  if (direction > 0) return ZOOM_STEPS.find((s) => s > current + EPS) ?? MAX;
  return [...ZOOM_STEPS].reverse().find((s) => s < current - EPS) ?? MIN;
}

export function stepZoom(direction: 1 | -1 | 0, storage: KeyValueStorage = browserStorage()): number {
  const next = nextZoom(readZoom(storage), direction);
  storage.setItem(ZOOM_KEY, String(next));
  // The zoom is stored and applied again at the next start.
  setWebviewZoom(next).catch(() => {});
  return next;
}

// Ctrl (⌘ on a Mac) with "=" or "+", "-", "0": the direction, or null for other keys.
export function zoomDirection(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean }, mac: boolean): 1 | -1 | 0 | null {
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (!mod || e.altKey) return null;
  if (e.key === '=' || e.key === '+') return 1;
  if (e.key === '-') return -1;
  if (e.key === '0') return 0;
  return null;
}
