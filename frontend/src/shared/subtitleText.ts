// Readers of subtitle files: SRT and WebVTT (timed blocks), SSA/ASS (dialogue lines) and the
// program's own JSON. They never fail: what cannot be read gives no cues.
import { parseHighlights } from './highlights';
import { sanitiseRichText } from './sanitise';

export interface ParsedCue {
  start: number;
  end: number;
  text: string;
  note?: string;
  markerColor?: string;
  highlights?: string;
  textSecondary?: string;
  speakerName?: string;
  speakerHue?: number;
  speakerRole?: string;
}

export type SubtitleFormat = 'srt' | 'vtt' | 'ass' | 'json';

export function formatFromPath(path: string): SubtitleFormat {
  const ext = path.toLowerCase().split('.').pop() ?? '';
  if (ext === 'vtt') return 'vtt';
  if (ext === 'ass' || ext === 'ssa') return 'ass';
  if (ext === 'json') return 'json';
  return 'srt';
}

export function parseSubtitleText(format: string, text: string): ParsedCue[] {
  const f = format.toLowerCase();
  if (f === 'ass' || f === 'ssa') return parseDialogue(text);
  if (f === 'json') return parseJsonCues(text);
  return parseTimedBlocks(text);
}

const TIME = String.raw`(?:(\d{1,2}):)?(\d{1,2}):(\d{2})[,.](\d{1,3})`;
const TIMING = new RegExp(String.raw`^\s*${TIME}\s*-->\s*${TIME}`);

function seconds(h: string | undefined, m: string, s: string, frac: string): number {
  return Number(h ?? 0) * 3600 + Number(m) * 60 + Number(s) + Number(frac) / 1000;
}

const TAGS = /<\/?(?:font|i|b|u|s|c|v|ruby|rt|lang|span)(?:[.\s][^>]*)?>/gi;
const INLINE_TIME = /<(?:\d{1,2}:)?\d{1,2}:\d{2}\.\d{1,3}>/g;
const OVERRIDE = /\{\\[^}]*\}/g;

function cleanBlockText(raw: string): string {
  return raw
    .replace(TAGS, '')
    .replace(INLINE_TIME, '')
    .replace(OVERRIDE, '')
    .replace(/&amp;/g, '&')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&nbsp;/g, ' ')
    .replace(/&lrm;|&rlm;/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

function parseTimedBlocks(text: string): ParsedCue[] {
  const lines = text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const out: ParsedCue[] = [];
  let i = 0;
  while (i < lines.length) {
    const m = TIMING.exec(lines[i]);
    if (!m) {
      i++;
      continue;
    }
    const start = seconds(m[1], m[2], m[3], m[4]);
    const end = seconds(m[5], m[6], m[7], m[8]);
    i++;
    const body: string[] = [];
    while (i < lines.length) {
      const line = lines[i];
      if (line.trim() === '') break;
      if (TIMING.test(line)) break;
      if (/^\s*\d+\s*$/.test(line) && i + 1 < lines.length && TIMING.test(lines[i + 1])) break;
      body.push(line);
      i++;
    }
    const cueText = cleanBlockText(body.join('\n'));
    if (cueText) out.push({ start, end, text: cueText });
  }
  return out;
}

function assTime(t: string): number {
  const m = /^\s*(\d+):(\d{1,2}):(\d{1,2})(?:\.(\d+))?\s*$/.exec(t);
  if (!m) return 0;
  const cc = (m[4] ?? '0').slice(0, 2).padEnd(2, '0');
  return Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) + Number(cc) / 100;
}

function parseDialogue(text: string): ParsedCue[] {
  const out: ParsedCue[] = [];
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (!line.startsWith('Dialogue:')) continue;
    const rest = line.slice('Dialogue:'.length);
    const fields: string[] = [];
    let pos = 0;
    for (let k = 0; k < 9; k++) {
      const comma = rest.indexOf(',', pos);
      if (comma < 0) break;
      fields.push(rest.slice(pos, comma));
      pos = comma + 1;
    }
    if (fields.length < 9) continue;
    const start = assTime(fields[1]);
    const end = assTime(fields[2]);
    const style = fields[3].trim();
    const cueText = rest
      .slice(pos)
      .replace(/\{[^}]*\}/g, '')
      .replace(/\\[Nn]/g, ' ')
      .replace(/\s+/g, ' ')
      .trim();
    if (!cueText) continue;
    const prev = out[out.length - 1];
    if (style === 'Translation' && prev && prev.start === start && prev.end === end) {
      prev.textSecondary = prev.textSecondary ? `${prev.textSecondary} ${cueText}` : cueText;
      continue;
    }
    out.push({ start, end, text: cueText });
  }
  return out;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

interface SpeakerRef {
  name: string;
  hue?: number;
  role?: string;
}

function parseJsonCues(text: string): ParsedCue[] {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return [];
  }
  let list: unknown;
  const speakers = new Map<string, SpeakerRef>();
  if (Array.isArray(doc)) list = doc;
  else if (doc && typeof doc === 'object') {
    const o = doc as Record<string, unknown>;
    list = ['subtitles', 'cues', 'segments'].map((k) => o[k]).find((v) => Array.isArray(v));
    if (Array.isArray(o.speakers)) {
      for (const s of o.speakers as Record<string, unknown>[]) {
        if (!s || typeof s.id !== 'string' || typeof s.name !== 'string' || !s.name) continue;
        speakers.set(s.id, {
          name: s.name,
          ...(finite(s.hue) ? { hue: s.hue } : {}),
          ...(typeof s.role === 'string' ? { role: s.role } : {}),
        });
      }
    }
  }
  if (!Array.isArray(list)) return [];
  const out: ParsedCue[] = [];
  for (const raw of list) {
    if (!raw || typeof raw !== 'object') continue;
    const c = raw as Record<string, unknown>;
    const start = finite(c.start_time) ? c.start_time : finite(c.start) ? c.start : 0;
    const end = finite(c.end_time) ? c.end_time : finite(c.end) ? c.end : 0;
    const cueText = (str(c.text) ?? str(c.content) ?? '').trim();
    if (!cueText) continue;
    const cue: ParsedCue = { start, end, text: cueText };
    const note = str(c.note)?.trim();
    if (note) cue.note = sanitiseRichText(note);
    const marker = str(c.marker_color);
    if (marker && marker !== 'none') cue.markerColor = marker;
    if (c.highlights != null) {
      const hl = parseHighlights(c.highlights);
      if (hl.length > 0) cue.highlights = JSON.stringify(hl);
    }
    const secondary = str(c.text_secondary)?.trim();
    if (secondary) cue.textSecondary = secondary;
    const entity = c.entity_id;
    const sp = typeof entity === 'string' || typeof entity === 'number' ? speakers.get(String(entity)) : undefined;
    if (sp) {
      cue.speakerName = sp.name;
      if (sp.hue !== undefined) cue.speakerHue = sp.hue;
      if (sp.role !== undefined) cue.speakerRole = sp.role;
    }
    out.push(cue);
  }
  return out;
}
