// The clip export's rules: typed times (also the go-to dialog's), the clip's limits, its kind
// and its file name.

// Milliseconds, or null for a text none of the accepted forms matches.
export function parseTimeEntry(raw: string): number | null {
  const s = raw.trim().toLowerCase();
  if (!s) return null;
  let m: RegExpMatchArray | null;
  const num = (x: string) => Number(x);
  if ((m = s.match(/^(\d+):([0-5]?\d):([0-5]\d(?:\.\d+)?)$/))) {
    return Math.round((num(m[1]) * 3600 + num(m[2]) * 60 + num(m[3])) * 1000);
  }
  if ((m = s.match(/^(\d+):([0-5]\d(?:\.\d+)?)$/))) return Math.round((num(m[1]) * 60 + num(m[2])) * 1000);
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*ms$/))) return Math.round(num(m[1]));
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*s$/))) return Math.round(num(m[1]) * 1000);
  if ((m = s.match(/^(\d+(?:\.\d+)?)\s*m(?:\s*(\d+(?:\.\d+)?)\s*s?)?$/))) {
    return Math.round((num(m[1]) * 60 + (m[2] ? num(m[2]) : 0)) * 1000);
  }
  if ((m = s.match(/^\d+(?:\.\d+)?$/))) return Math.round(num(s) * 1000);
  return null;
}

// "M:SS" with milliseconds only when there are any ("1:30", "1:30.001").
export function formatClipTime(ms: number): string {
  const total = Math.max(0, Math.round(ms));
  const h = Math.floor(total / 3600000);
  const min = Math.floor((total % 3600000) / 60000);
  const sec = Math.floor((total % 60000) / 1000);
  const rest = total % 1000;
  const tail = rest ? `.${String(rest).padStart(3, '0')}` : '';
  const mm = h ? `${h}:${String(min).padStart(2, '0')}` : String(min);
  return `${mm}:${String(sec).padStart(2, '0')}${tail}`;
}

export const CLIP_MIN_MS = 200;
export const CLIP_MAX_MS = 90000;
const VIDEO_EXTS = ['mp4', 'mov', 'mkv', 'webm', 'avi', 'm4v', 'mpg', 'mpeg', 'wmv', 'flv', 'ts'];

export type ClipCheck = { ok: true } | { ok: false; key: 'clip_err_short' } | { ok: false; key: 'clip_err_long'; dur: string };

export function checkClip(startMs: number, endMs: number): ClipCheck {
  const len = endMs - startMs;
  if (!(len >= CLIP_MIN_MS)) return { ok: false, key: 'clip_err_short' };
  if (len > CLIP_MAX_MS) return { ok: false, key: 'clip_err_long', dur: formatClipTime(len) };
  return { ok: true };
}

export function clipKind(mediaPath: string): { asVideo: boolean; ext: 'mp4' | 'mp3' } {
  const ext = mediaPath.split('.').pop()?.toLowerCase() ?? '';
  return VIDEO_EXTS.includes(ext) ? { asVideo: true, ext: 'mp4' } : { asVideo: false, ext: 'mp3' };
}

export const clipFileName = (startMs: number, ext: string) => `clip_${formatClipTime(startMs).replace(/[:.]/g, '-')}.${ext}`;
