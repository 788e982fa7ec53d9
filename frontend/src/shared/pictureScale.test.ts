import { describe, expect, it } from 'vitest';
import { fitWithin, scalePicture } from './pictureScale';

describe('picture size rule', () => {
  it.each([
    [100, 50, 100, 50],
    [300, 900, 85, 256],
    [1024, 512, 256, 128],
    [256, 256, 256, 256],
    [5000, 3, 256, 1],
  ])('%i×%i fits as %i×%i', (w, h, ww, wh) => expect(fitWithin(w, h)).toEqual({ width: ww, height: wh }));

  it('refuses a picture with no size', () => {
    expect(() => fitWithin(0, 10)).toThrow('no size');
  });

  it('refuses an oversized file before decoding it', async () => {
    const big = { size: 41 * 1024 * 1024 } as Blob;
    await expect(scalePicture(big)).rejects.toThrow('too large');
  });
});
