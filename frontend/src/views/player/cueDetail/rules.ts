// The cue detail's rules: the typed start and end times a save accepts, the colours a selection
// of the line is given, and how a stored take or dictation attempt is shown.
import { anchorHighlight, newHighlight, type Highlight } from '../../../shared/highlights';
import type { PronunciationAttempt } from '../../../api/practice';
import type { Cue, Entity } from '../../../store/types';
import { formatDate } from '../../../i18n/format';

// What the Speaker field shows for a line: the name of the item's speaker it is linked to, a plain
// label as it is written, nothing for none. A line linked to a speaker the item does not have (or
// one without a name) shows nothing and is `missing`: its id is no name to show.
export function speakerField(cue: Pick<Cue, 'speaker' | 'entity_id'>, entities: readonly Pick<Entity, 'id' | 'name'>[]): { text: string; missing: boolean } {
  const speaker = cue.speaker ?? '';
  const id = speaker || String(cue.entity_id ?? '');
  if (!id) return { text: '', missing: false };
  const entity = entities.find((e) => String(e.id) === id);
  if (entity) return { text: entity.name, missing: !entity.name };
  const linked = !speaker || String(cue.entity_id ?? '') === speaker;
  return linked ? { text: '', missing: true } : { text: speaker, missing: false };
}

export type DetailCheck = { ok: true; start: number; end: number } | { ok: false; key: 'cd_end_before_start' };

export function checkDetailTimes(startText: string, endText: string): DetailCheck {
  const start = Number(startText);
  const end = Number(endText);
  if (!Number.isFinite(start) || !Number.isFinite(end) || start < 0 || !(end > start)) return { ok: false, key: 'cd_end_before_start' };
  return { ok: true, start, end };
}

// The part of a selection [start, end) of `text` that a colour is put on: without the white space
// at either end (a double-clicked word may bring its space along), or nothing when no character
// is left.
export function paintableRange(text: string, start: number, end: number): { start: number; end: number } | null {
  let s = Math.max(0, Math.min(start, end));
  let e = Math.min(text.length, Math.max(start, end));
  while (s < e && /\s/.test(text[s])) s++;
  while (e > s && /\s/.test(text[e - 1])) e--;
  return s < e ? { start: s, end: e } : null;
}

// What a paint does to each character of the range: a colour to set, null to clear, or
// (absent) to leave as it is.
export interface Paint {
  color?: string | null;
  textColor?: string | null;
}

interface Piece {
  start: number;
  end: number;
  color?: string;
  textColor?: string;
  // The stored highlight this piece is, unchanged; a new or cut piece has none.
  kept?: Highlight;
}

const sameColours = (a: Piece, b: Piece) => a.color === b.color && a.textColor === b.textColor;

// The highlight list after painting characters [start, end) of `text`. Highlights the range does
// not touch stay as they were stored; one it touches is cut at the range's edges and the part
// inside takes the paint; characters of the range that had no highlight get one with the colours
// set; neighbouring pieces of the range with the same colours join. A highlight that cannot be
// placed in the text (the line was edited since), or that hides under one placed before it, is
// kept as it was.
export function paintRange(text: string, list: Highlight[], start: number, end: number, paint: Paint): Highlight[] {
  const placed: Piece[] = [];
  const unplaced: Highlight[] = [];
  for (const h of list) {
    const at = anchorHighlight(text, h);
    const stop = at + h.exact.length;
    if (at < 0 || placed.some((p) => at < p.end && stop > p.start)) {
      unplaced.push(h);
      continue;
    }
    placed.push({ start: at, end: stop, color: h.color, textColor: h.textColor, kept: h });
  }
  placed.sort((a, b) => a.start - b.start);

  const painted = (p: Piece): Piece => {
    const color = paint.color === undefined ? p.color : (paint.color ?? undefined);
    const textColor = paint.textColor === undefined ? p.textColor : (paint.textColor ?? undefined);
    return { start: p.start, end: p.end, color, textColor };
  };
  const pieces: Piece[] = [];
  let pos = start;
  for (const p of placed) {
    if (p.end <= start || p.start >= end) {
      pieces.push(p);
      continue;
    }
    if (p.start < start) pieces.push({ start: p.start, end: start, color: p.color, textColor: p.textColor });
    if (p.start > pos) pieces.push(painted({ start: pos, end: p.start }));
    pieces.push(painted({ ...p, start: Math.max(p.start, start), end: Math.min(p.end, end) }));
    if (p.end > end) pieces.push({ start: end, end: p.end, color: p.color, textColor: p.textColor });
    pos = Math.min(p.end, end);
  }
  if (pos < end) pieces.push(painted({ start: pos, end }));
  pieces.sort((a, b) => a.start - b.start);

  const joined: Piece[] = [];
  for (const p of pieces) {
    if (!p.color && !p.textColor) continue;
    const last = joined[joined.length - 1];
    const touched = !p.kept || (last && !last.kept);
    if (last && last.end === p.start && sameColours(last, p) && touched) {
      joined[joined.length - 1] = { start: last.start, end: p.end, color: p.color, textColor: p.textColor };
    } else joined.push(p);
  }
  const out = joined.map((p) => p.kept ?? newHighlight(text, p.start, p.end, { color: p.color, textColor: p.textColor }));
  return [...out, ...unplaced];
}

// How a stored take's scores are shown: its three part scores when it has any, else its one
// score (the composite, else the service's overall score), else that it has none.
export type TakeScore =
  | { kind: 'parts'; accuracy: string; fluency: string; completeness: string }
  | { kind: 'score'; score: number }
  | { kind: 'none' };

const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const part = (v: unknown) => (num(v) ? String(Math.round(v)) : '–');

export function takeScore(a: PronunciationAttempt): TakeScore {
  if (num(a.accuracy_score) || num(a.fluency_score) || num(a.completeness_score)) {
    return { kind: 'parts', accuracy: part(a.accuracy_score), fluency: part(a.fluency_score), completeness: part(a.completeness_score) };
  }
  if (num(a.composite_score)) return { kind: 'score', score: Math.round(a.composite_score) };
  if (num(a.pron_score)) return { kind: 'score', score: Math.round(a.pron_score) };
  return { kind: 'none' };
}

// The path of the latest take's recording, when the newest stored take has one.
export function latestTakePath(list: unknown): string | null {
  const first = Array.isArray(list) ? (list[0] as { audio_path?: unknown } | undefined) : undefined;
  return typeof first?.audio_path === 'string' && first.audio_path.length > 0 ? first.audio_path : null;
}

// When a take or an attempt was made (milliseconds since 1970), as the learner's clock shows it;
// empty for a time that is not known.
export function attemptTime(ms: unknown, lang = 'en'): string {
  if (!num(ms) || ms <= 0) return '';
  return formatDate(lang, ms, 'dateTime');
}
