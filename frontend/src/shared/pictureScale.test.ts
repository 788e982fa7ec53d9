import { describe, expect, it } from 'vitest';
import { t } from '../i18n/t';
import { fitWithin, pictureErrorText, scalePicture } from './pictureScale';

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

  it('tells a refusal in the interface language and any other failure in its own words', async () => {
    const refused = await scalePicture({ size: 41 * 1024 * 1024 } as Blob).catch((e: unknown) => e);
    expect(pictureErrorText((key) => t('ko', key), refused)).toBe('사진이 너무 커요(최대 40 MB).');
    expect(pictureErrorText((key) => t('ko', key), new Error('disk full'))).toBe('disk full');
  });
});
