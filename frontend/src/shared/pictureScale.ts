// Speaker pictures are stored small: the chosen image is fitted into a square of
// PICTURE_MAX_SIDE pixels (keeping its aspect ratio, never enlarged) and encoded as JPEG.
// The back end takes the bytes as a list of numbers.
import { registerMessages } from '../i18n/messages';
import { t } from '../i18n/t';

registerMessages({
  picture_no_size: { en: 'The picture has no size.', ko: '사진의 크기를 알 수 없어요.', zh: '无法读取图片的尺寸。', ja: '画像のサイズがわかりません。', it: "L'immagine non ha dimensioni." },
  picture_too_large: { en: 'The picture is too large (40 MB at most).', ko: '사진이 너무 커요(최대 40 MB).', zh: '图片过大（上限 40 MB）。', ja: '画像が大きすぎます（上限 40 MB）。', it: "L'immagine è troppo grande (massimo 40 MB)." },
  picture_unreadable: { en: 'The file is not a picture that can be read.', ko: '읽을 수 있는 사진 파일이 아니에요.', zh: '该文件不是可读取的图片。', ja: '読み込める画像ファイルではありません。', it: "Il file non è un'immagine leggibile." },
  picture_not_drawn: { en: 'The picture could not be drawn.', ko: '사진을 그리지 못했어요.', zh: '无法绘制图片。', ja: '画像を描画できませんでした。', it: "Impossibile disegnare l'immagine." },
  picture_not_encoded: { en: 'The picture could not be encoded.', ko: '사진을 변환하지 못했어요.', zh: '无法转换图片。', ja: '画像を変換できませんでした。', it: "Impossibile convertire l'immagine." },
});

// A picture the page refuses itself: the message key of why, the English text as its message.
export class PictureError extends Error {
  constructor(readonly key: string) {
    super(t('en', key));
    this.name = 'PictureError';
  }
}

// A failure as the learner reads it: the page's own refusal in the interface language, any other
// in its own words.
export function pictureErrorText(tr: (key: string) => string, error: unknown): string {
  if (error instanceof PictureError) return tr(error.key);
  return error instanceof Error ? error.message : String(error);
}

export const PICTURE_MAX_SIDE = 256;
export const PICTURE_QUALITY = 0.85;
// A picture larger than this is refused before it is decoded: decoding a hostile file of
// hundreds of megabytes would stall the page.
export const PICTURE_MAX_INPUT_BYTES = 40 * 1024 * 1024;

export interface Size {
  width: number;
  height: number;
}

export function fitWithin(width: number, height: number, maxSide = PICTURE_MAX_SIDE): Size {
  if (!(width > 0) || !(height > 0)) throw new PictureError('picture_no_size');
  const scale = Math.min(1, maxSide / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

export interface ScaledPicture {
  bytes: number[];
  size: Size;
  // For showing the picture before it is saved.
  dataUrl: string;
}

function toDataUrl(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/jpeg;base64,${btoa(bin)}`;
}

export async function scalePicture(blob: Blob, maxSide = PICTURE_MAX_SIDE): Promise<ScaledPicture> {
  if (blob.size > PICTURE_MAX_INPUT_BYTES) throw new PictureError('picture_too_large');
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(blob);
  } catch {
    throw new PictureError('picture_unreadable');
  }
  try {
    const size = fitWithin(bitmap.width, bitmap.height, maxSide);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new PictureError('picture_not_drawn');
    ctx.drawImage(bitmap, 0, 0, size.width, size.height);
    const jpeg = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', PICTURE_QUALITY));
    if (!jpeg) throw new PictureError('picture_not_encoded');
    const bytes = new Uint8Array(await jpeg.arrayBuffer());
    return { bytes: Array.from(bytes), size, dataUrl: toDataUrl(bytes) };
  } finally {
    bitmap.close?.();
  }
}
