// Speaker pictures are stored small: the chosen image is fitted into a square of
// PICTURE_MAX_SIDE pixels (keeping its aspect ratio, never enlarged) and encoded as JPEG.
// The back end takes the bytes as a list of numbers.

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
  if (!(width > 0) || !(height > 0)) throw new Error('The picture has no size.');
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
  if (blob.size > PICTURE_MAX_INPUT_BYTES) throw new Error('The picture is too large (40 MB at most).');
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(blob);
  } catch {
    throw new Error('The file is not a picture that can be read.');
  }
  try {
    const size = fitWithin(bitmap.width, bitmap.height, maxSide);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('The picture could not be drawn.');
    ctx.drawImage(bitmap, 0, 0, size.width, size.height);
    const jpeg = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', PICTURE_QUALITY));
    if (!jpeg) throw new Error('The picture could not be encoded.');
    const bytes = new Uint8Array(await jpeg.arrayBuffer());
    return { bytes: Array.from(bytes), size, dataUrl: toDataUrl(bytes) };
  } finally {
    bitmap.close?.();
  }
}
