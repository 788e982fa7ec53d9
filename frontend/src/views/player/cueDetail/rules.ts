// The cue detail's rules: the typed start and end times a save accepts.

export type DetailCheck = { ok: true; start: number; end: number } | { ok: false; key: 'cd_end_before_start' };

export function checkDetailTimes(startText: string, endText: string): DetailCheck {
  const start = Number(startText);
  const end = Number(endText);
  if (!Number.isFinite(start) || !Number.isFinite(end) || start < 0 || !(end > start)) return { ok: false, key: 'cd_end_before_start' };
  return { ok: true, start, end };
}
