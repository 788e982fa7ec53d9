// A card's picture or clip: stored in the card-media folder first (a picture by its bytes, a
// clip by its path), then named on the card. The back end's refusals of a clip are told in the
// learner's words.
import { speakerImageUrl } from '../../shared/fileUrl';
import { apiOf } from '../../api';
import type { CardMediaKind as MediaKind } from '../../api/vocabulary';
export type { MediaKind };

export interface StoredMedia {
  file: string;
  path: string;
  kind: MediaKind;
}

export const CLIP_EXTENSIONS = ['mp4', 'm4v', 'webm', 'mov'];

type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

function readStored(v: unknown, kind: MediaKind): StoredMedia {
  const r = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const file = typeof r.file === 'string' ? r.file : '';
  if (!file) throw new Error('no file stored');
  return { file, path: typeof r.path === 'string' ? r.path : '', kind };
}

export async function storePicture(invoke: Invoke, bytes: Uint8Array): Promise<StoredMedia> {
  return readStored(await apiOf(invoke).vocabulary.vocabStoreCardImage({ imageBytes: Array.from(bytes) }), 'image');
}

export async function storeClip(invoke: Invoke, sourcePath: string): Promise<StoredMedia> {
  return readStored(await apiOf(invoke).vocabulary.vocabStoreCardVideo({ sourcePath }), 'video');
}

// The message key for a refusal of the back end; null when its own text is to be shown.
export function mediaErrorKey(error: string): 'vc_nc_too_large' | 'vc_nc_bad_type' | null {
  const e = error.toLowerCase();
  if (e.includes('the limit is')) return 'vc_nc_too_large';
  if (e.includes('unsupported video type')) return 'vc_nc_bad_type';
  return null;
}

// The address the page shows a stored picture by; clips are not shown as pictures.
export function pictureUrl(path: string | null | undefined, kind: string | null | undefined): string | null {
  if (!path || kind !== 'image') return null;
  return speakerImageUrl(path);
}

// Pictures are kept as JPEG no larger than this on either side.
export const CARD_PICTURE_MAX_SIDE = 1024;
