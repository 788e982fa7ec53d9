// The media settings panel's rules: section start times, section lengths, the pasted chapter
// list, and what deleting a subtitle track takes with it.
import { parseTrackCues, type SubtitleTrack } from '../../../shared/subtitleTracks';
import type { VideoSection as Section } from '../../../api/sections';
export type { Section };

// [H:]MM:SS: hours up to three digits, minutes one or two, seconds two. Seconds above 59, or
// minutes above 59 when hours are given, are refused.
export function parseSectionTime(raw: string): number | null {
  const m = /^(?:(\d{1,3}):)?(\d{1,2}):(\d{2})$/.exec(raw.trim());
  if (!m) return null;
  const h = m[1] != null ? Number(m[1]) : 0;
  const min = Number(m[2]);
  const s = Number(m[3]);
  if (s > 59 || (m[1] != null && min > 59)) return null;
  return ((h * 60 + min) * 60 + s) * 1000;
}

export function formatSectionTime(ms: number): string {
  const total = Math.floor(Math.max(0, ms) / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const p = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${p(m)}:${p(s)}` : `${m}:${p(s)}`;
}

// Each section runs until the next one begins, the last one to the end (unknown without a
// duration).
export function sectionLengths(sections: readonly Section[], durationMs: number | null): (number | null)[] {
  const sorted = [...sections].sort((a, b) => a.startMs - b.startMs);
  return sorted.map((s, i) => {
    const end = i + 1 < sorted.length ? sorted[i + 1].startMs : durationMs;
    return end == null ? null : Math.max(0, end - s.startMs);
  });
}

export interface PastedChapters {
  entries: Section[];
  skipped: number;
  duplicates: string[];
  pastEnd: number;
}

const SEPARATOR = /^[-–—:|]\s*/;

export function parseChapterList(text: string, durationMs: number | null): PastedChapters {
  const entries: Section[] = [];
  let skipped = 0;
  for (const raw of text.split(/\r?\n/)) {
    let line = raw.trim();
    if (!line) continue;
    line = line.replace(/^\d+[.)]\s+/, '');
    const [first, ...rest] = line.split(/\s+/);
    const start = parseSectionTime(first ?? '');
    const title = rest.join(' ').replace(SEPARATOR, '').trim();
    if (start == null || !title) {
      skipped++;
      continue;
    }
    entries.push({ startMs: start, title });
  }
  entries.sort((a, b) => a.startMs - b.startMs);
  const seen = new Map<number, number>();
  for (const e of entries) seen.set(e.startMs, (seen.get(e.startMs) ?? 0) + 1);
  const duplicates = [...seen].filter(([, n]) => n > 1).map(([ms]) => formatSectionTime(ms));
  const pastEnd = durationMs == null ? 0 : entries.filter((e) => e.startMs >= durationMs).length;
  return { entries, skipped, duplicates, pastEnd };
}

export const sectionInputs = (list: readonly Section[]) =>
  [...list].sort((a, b) => a.startMs - b.startMs).map((s) => ({ startMs: s.startMs, title: s.title }));

// Notes, markers and speakers stored in a track go with it when it is deleted.
export function trackCarriesExtras(track: SubtitleTrack): boolean {
  return parseTrackCues(track).some((c) => !!c.note || (!!c.marker_color && c.marker_color !== 'none') || !!c.speaker_name);
}

export const TRACK_SOURCE_KEYS: Record<string, string> = { ai: 'ms_source_ai', main: 'ms_source_main', imported: 'ms_source_imported' };
