// URLs of files the page cannot reach by path: library media and speaker pictures.
//
// The web view's media elements load only http(s) and blob URLs, so media goes through the
// shell's loopback media server, whose base address ("http://127.0.0.1:PORT/TOKEN/") the shell
// defines as window.__VELLUMORA_MEDIA__. Pictures, and media when that server is absent, use
// the custom schemes.

export type FileScheme = 'localvideo' | 'speakerimg';

function mediaBase(): string | null {
  if (typeof window === 'undefined') return null;
  const base = window.__VELLUMORA_MEDIA__;
  if (typeof base !== 'string' || !/^https?:\/\//.test(base)) return null;
  return base.endsWith('/') ? base : `${base}/`;
}

export function fileUrl(scheme: FileScheme, path: string): string {
  const encoded = encodeURIComponent(path);
  if (scheme === 'localvideo') {
    const base = mediaBase();
    if (base) return base + encoded;
  }
  return `${scheme}://localhost/${encoded}`;
}

export function pathParts(path: string): string[] {
  return path.split(/[\\/]/).filter((p) => p.length > 0);
}

export function speakerImageUrl(image: string | null | undefined): string | null {
  if (!image) return null;
  if (image.startsWith('data:')) return image;
  return fileUrl('speakerimg', image);
}

// Scales a picture so that neither side exceeds `maxSide` (never enlarging) and encodes it as
// JPEG, for speaker pictures that are stored small.
export async function downscalePicture(
  blob: Blob,
  maxSide = 256,
  quality = 0.85,
): Promise<{ bytes: Uint8Array; dataUrl: string }> {
  const bitmap = await createImageBitmap(blob);
  const scale = Math.min(1, maxSide / Math.max(bitmap.width, bitmap.height));
  const w = Math.max(1, Math.round(bitmap.width * scale));
  const h = Math.max(1, Math.round(bitmap.height * scale));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('Failed to acquire 2D context');
  ctx.drawImage(bitmap, 0, 0, w, h);
  bitmap.close?.();
  const jpeg = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
  if (!jpeg) throw new Error('Canvas encode failed');
  const bytes = new Uint8Array(await jpeg.arrayBuffer());
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return { bytes, dataUrl: `data:image/jpeg;base64,${btoa(bin)}` };
}
