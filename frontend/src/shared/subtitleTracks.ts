// The second-language track: alternate subtitle tracks stored beside the main cues, and how a
// track's cues are laid onto the main cues as their second-language text.
import type { Invoke } from '../store/appStore';
import type { Cue, Entity } from '../store/types';
import type { ParsedCue } from './subtitleText';
import { apiOf } from '../api';
import type { SubtitleTrack, TrackCue } from '../api/tracks';
export type { SubtitleTrack };

export const secondTrackOf = (tracks: SubtitleTrack[]) => tracks.find((t) => t.is_second) ?? null;

export const isMissingTranslation = (cue: Pick<Cue, 'text_secondary'>) => !cue.text_secondary || !cue.text_secondary.trim();

export const hasLegacySecondary = (cues: Cue[], tracks: SubtitleTrack[]) =>
  !secondTrackOf(tracks) && cues.some((c) => !isMissingTranslation(c));

export function parseTrackCues(track: SubtitleTrack): TrackCue[] {
  let v: unknown;
  try {
    v = JSON.parse(track.cues_json ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(v)) return [];
  return v.filter(
    (c): c is TrackCue =>
      !!c && typeof c === 'object' && typeof c.start === 'number' && typeof c.end === 'number' && typeof c.text === 'string',
  );
}

export interface Alignment {
  entries: { id: number; text_secondary: string }[];
  matched: number;
  dropped: number;
}

// Each track cue goes to the main cue it overlaps most (the first on ties); a track cue that
// overlaps none is dropped. `matched` and `dropped` count track cues.
export function alignSecondaryCues(cues: Cue[], trackCues: TrackCue[]): Alignment {
  const received = new Map<number, TrackCue[]>();
  let matched = 0;
  let dropped = 0;
  for (const tc of trackCues) {
    let best: Cue | null = null;
    let bestOverlap = 0;
    for (const c of cues) {
      const overlap = Math.min(c.end_time, tc.end) - Math.max(c.start_time, tc.start);
      if (overlap > bestOverlap) {
        best = c;
        bestOverlap = overlap;
      }
    }
    if (!best) {
      dropped++;
      continue;
    }
    matched++;
    const list = received.get(best.id) ?? [];
    list.push(tc);
    received.set(best.id, list);
  }
  const entries = cues
    .filter((c) => received.has(c.id))
    .map((c) => ({
      id: c.id,
      text_secondary: received
        .get(c.id)!
        .slice()
        .sort((a, b) => a.start - b.start)
        .map((x) => x.text)
        .join(' '),
    }));
  return { entries, matched, dropped };
}

export interface Reapplied {
  matched: number;
  total: number;
  saved: unknown | null;
}

// Lays the item's second track onto `cues` again (after the main cues were replaced). Without a
// second track there is nothing to do. `matched` counts the main cues that received text.
export async function reapplySecondTrack(invoke: Invoke, videoId: number, cues: Cue[]): Promise<Reapplied | null> {
  const tracks = await apiOf(invoke).tracks.listSubtitleTracks({ videoId });
  const second = secondTrackOf(Array.isArray(tracks) ? tracks : []);
  if (!second) return null;
  const { entries } = alignSecondaryCues(cues, parseTrackCues(second));
  if (entries.length === 0) return { matched: 0, total: cues.length, saved: null };
  const saved = await apiOf(invoke).subtitles.setSecondarySubtitles({ videoId, entries, replaceAll: true });
  return { matched: entries.length, total: cues.length, saved };
}

export function trackCuesFromTranslation(
  cues: Cue[],
  translations: Record<number, string | null | undefined>,
  entities: Entity[],
): TrackCue[] {
  const out: TrackCue[] = [];
  for (const c of cues) {
    const text = translations[c.id];
    if (!text) continue;
    const tc: TrackCue = { start: c.start_time, end: c.end_time, text };
    if (c.note) tc.note = c.note;
    if (c.marker_color && c.marker_color !== 'none') tc.marker_color = c.marker_color;
    const e = c.entity_id != null ? entities.find((x) => x.id === c.entity_id) : undefined;
    if (e) {
      if (e.name) tc.speaker_name = e.name;
      if (e.hue != null) tc.speaker_hue = e.hue;
      if (e.role) tc.speaker_role = e.role;
    }
    out.push(tc);
  }
  return out;
}

export function trackCueFromParsedCue(p: ParsedCue): TrackCue {
  const tc: TrackCue = { start: p.start, end: p.end, text: p.text };
  if (p.note) tc.note = p.note;
  if (p.markerColor) tc.marker_color = p.markerColor;
  if (p.highlights) tc.highlights = p.highlights;
  if (p.speakerName) tc.speaker_name = p.speakerName;
  if (p.speakerHue !== undefined) tc.speaker_hue = p.speakerHue;
  if (p.speakerRole) tc.speaker_role = p.speakerRole;
  return tc;
}

export function mergeTrackCues(old: TrackCue[], incoming: TrackCue[]): TrackCue[] {
  const byTimes = new Map<string, TrackCue>();
  for (const c of old) byTimes.set(`${c.start}|${c.end}`, c);
  for (const c of incoming) byTimes.set(`${c.start}|${c.end}`, c);
  return [...byTimes.values()].sort((a, b) => a.start - b.start);
}

// "movie.ko.srt" -> "ko": the part before the extension when it looks like a language code.
export function langFromSubtitleFilename(name: string): string | null {
  const base = name.split(/[\\/]/).pop() ?? name;
  const parts = base.split('.');
  if (parts.length < 3) return null;
  const code = parts[parts.length - 2];
  return /^[A-Za-z]{2,3}$/.test(code) ? code.toLowerCase() : null;
}

export function translationFileJson(cues: { start: number; end: number; text: string }[]): string {
  return JSON.stringify({ subtitles: cues.map((c) => ({ start: c.start, end: c.end, text: c.text })) }, null, 2);
}
