// The player's missing file: the back end refuses to open an item whose file is gone with
// "MEDIA_MISSING:" and the item's id.

const kMissing = /^MEDIA_MISSING:(\d+)$/;

// The id of the item whose file is missing, or null for any other failure.
export function missingMediaId(error: unknown): number | null {
  const m = typeof error === 'string' ? kMissing.exec(error.trim()) : null;
  if (!m) return null;
  const id = Number(m[1]);
  return Number.isSafeInteger(id) ? id : null;
}

// The last part of a path, for an item that has no title of its own.
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : path;
}
