import { describe, expect, it } from 'vitest';
import type { SpriteIndex } from '../../../api/media';
import { spriteCell } from './rules';

const index: SpriteIndex = { cols: 3, rows: 2, cellW: 160, cellH: 90, times: [0, 2, 4, 6, 8] };

describe('scrub sprite cell', () => {
  it.each([
    [0, { x: 0, y: 0 }],
    [1.9, { x: 0, y: 0 }],
    [2, { x: 160, y: 0 }],
    [5, { x: 320, y: 0 }],
    [6.5, { x: 0, y: 90 }],
    [99, { x: 160, y: 90 }],
    [-1, { x: 0, y: 0 }],
  ])('at %s s', (t, want) => expect(spriteCell(index, t)).toEqual(want));

  it('has no cell for an empty or malformed index, or a time past the grid', () => {
    expect(spriteCell({ ...index, times: [] }, 1)).toBeNull();
    expect(spriteCell({ ...index, cols: 0 }, 1)).toBeNull();
    expect(spriteCell({ ...index, cols: 1, rows: 1 }, 5)).toBeNull();
  });
});
