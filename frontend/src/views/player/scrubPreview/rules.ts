// The scrub preview's rules: which cell of the sprite sheet shows a time.
import type { SpriteIndex } from '../../../api/media';

// The cell showing time `t`: the last one taken at or before it (the first before them all).
export function spriteCell(index: SpriteIndex, t: number): { x: number; y: number } | null {
  const { cols, rows, times } = index;
  if (!(cols > 0) || !(rows > 0) || !Array.isArray(times) || times.length === 0) return null;
  let lo = 0;
  let hi = times.length - 1;
  let at = 0;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (times[mid] <= t) {
      at = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  if (at >= cols * rows) return null;
  return { x: (at % cols) * index.cellW, y: Math.floor(at / cols) * index.cellH };
}
