// Subtitle export writers (srt, vtt, ass, json) and the proposed file name.
import type { Cue, Entity } from '../../../store/types';
import { speakerTags } from '../../../shared/speakerTags';

export type ExportFormat = 'srt' | 'vtt' | 'ass' | 'json';

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

function clock(secs: number, sep: string): string {
  const ms = Math.max(0, Math.round(secs * 1000));
  return `${pad(Math.floor(ms / 3600000))}:${pad(Math.floor((ms % 3600000) / 60000))}:${pad(Math.floor((ms % 60000) / 1000))}${sep}${pad(ms % 1000, 3)}`;
}

// An empty line inside a cue's text would end its block early and split it on reading back, so
// empty lines are dropped from the block's text.
const blockText = (text: string) =>
  text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .filter((l) => l.trim().length > 0)
    .join('\n');

const exportable = (cues: readonly Cue[]) => cues.filter((c) => c.text.trim().length > 0);

export function toSrt(cues: readonly Cue[]): string {
  return exportable(cues)
    .map((c, i) => `${i + 1}\n${clock(c.start_time, ',')} --> ${clock(c.end_time, ',')}\n${blockText(c.text)}\n`)
    .join('\n');
}

const escapeVtt = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export function toVtt(cues: readonly Cue[]): string {
  const blocks = exportable(cues).map(
    (c, i) => `${i + 1}\n${clock(c.start_time, '.')} --> ${clock(c.end_time, '.')}\n${escapeVtt(blockText(c.text))}\n`,
  );
  return `WEBVTT\n\n${blocks.join('\n')}`;
}

// ---- ass ----

const PROFILE = { font: 'Arial', size: 24, marginV: 50, outline: 2, shadow: 0 };

function assTime(secs: number): string {
  const cs = Math.max(0, Math.round(secs * 100));
  return `${Math.floor(cs / 360000)}:${pad(Math.floor((cs % 360000) / 6000))}:${pad(Math.floor((cs % 6000) / 100))}.${pad(cs % 100)}`;
}

function hslToBgr(hue: number): string {
  const s = 0.7;
  const l = 0.55;
  const k = (n: number) => (n + hue / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => Math.round(255 * (l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)))));
  const hex = (v: number) => v.toString(16).toUpperCase().padStart(2, '0');
  return `&H00${hex(f(4))}${hex(f(8))}${hex(f(0))}&`;
}

function styleLine(name: string, colour: string, size: number, marginV: number): string {
  const p = PROFILE;
  return `Style: ${name},${p.font},${size},${colour},${colour},&H00000000&,&H80000000&,-1,0,0,0,100,100,0,0,1,${p.outline},${p.shadow},2,0,0,${marginV},1`;
}

const assText = (s: string) => s.replace(/[{}]/g, (m) => `\\${m}`).replace(/\r\n?|\n/g, '\\N');

const entityKey = (id: unknown) => String(id ?? '').replace(/^e_/, '').slice(0, 6);

export function toAss(cues: readonly Cue[], title: string, entities: readonly Entity[]): string {
  const list = exportable(cues);
  const withTranslations = list.some((c) => (c.text_secondary ?? '').trim().length > 0);
  const styleOf = new Map<string, string>();
  const styles = [styleLine('Default', '&H00FFFFFF&', PROFILE.size, PROFILE.marginV)];
  const used = new Set(['Default', 'Translation']);
  for (const c of list) {
    if (c.entity_id == null) continue;
    const key = String(c.entity_id);
    if (styleOf.has(key)) continue;
    const e = entities.find((x) => String(x.id) === key);
    let name = (e?.name ?? c.speaker ?? '').replace(/[\s\p{P}\p{S}]/gu, '');
    if (!name) name = `Speaker_${entityKey(c.entity_id)}`;
    if (used.has(name)) name = `${name}_${entityKey(c.entity_id)}`;
    used.add(name);
    styleOf.set(key, name);
    const colour = hslToBgr(typeof e?.hue === 'number' ? e.hue : 0);
    styles.push(styleLine(name, colour, PROFILE.size, PROFILE.marginV));
  }
  if (withTranslations) styles.push(styleLine('Translation', '&H00AAAAAA&', Math.max(16, PROFILE.size - 4), 20));
  const events: string[] = [];
  for (const c of list) {
    const style = c.entity_id != null ? styleOf.get(String(c.entity_id)) ?? 'Default' : 'Default';
    const name = c.entity_id != null ? String(c.entity_id) : '';
    events.push(`Dialogue: 0,${assTime(c.start_time)},${assTime(c.end_time)},${style},${name},0,0,0,,${assText(c.text)}`);
    const tr = (c.text_secondary ?? '').trim();
    if (tr) events.push(`Dialogue: 1,${assTime(c.start_time)},${assTime(c.end_time)},Translation,,0,0,20,,${assText(tr)}`);
  }
  return [
    '[Script Info]',
    `Title: ${title}`,
    'ScriptType: v4.00+',
    'PlayResX: 1920',
    'PlayResY: 1080',
    'WrapStyle: 0',
    'ScaledBorderAndShadow: yes',
    '',
    '[V4+ Styles]',
    'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
    ...styles,
    '',
    '[Events]',
    'Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text',
    ...events,
    '',
  ].join('\n');
}

// ---- json ----

export interface JsonExportMedia {
  id: number;
  title: string;
  duration_secs?: number | null;
  whisper_model?: string | null;
  study_note?: string | null;
}

function highlightList(h: unknown): unknown[] {
  if (Array.isArray(h)) return h;
  if (typeof h !== 'string' || !h) return [];
  try {
    const v = JSON.parse(h);
    return Array.isArray(v) ? v : [];
  } catch {
    return [];
  }
}

export function toJson(cues: readonly Cue[], media: JsonExportMedia, entities: readonly Entity[], now = new Date()): string {
  const list = exportable(cues);
  const withLines = new Set(list.map((c) => c.entity_id).filter((x) => x != null).map(String));
  const speakers = entities
    .filter((e) => withLines.has(String(e.id)))
    .map((e) => ({
      id: e.id,
      speaker_id: e.speaker_id ?? null,
      name: e.name ?? '',
      role: e.role ?? null,
      hue: e.hue ?? null,
      description: e.description ?? null,
      // The file holds the list the speaker's stored text names.
      tags: speakerTags(e.tags),
      ...(e.image ? { image: String(e.image).split(/[\\/]/).pop() } : {}),
    }));
  const subtitles = list.map((c) => {
    const h = highlightList(c.highlights);
    return {
      id: c.id,
      start_time: c.start_time,
      end_time: c.end_time,
      text: c.text,
      entity_id: c.entity_id ?? null,
      is_edited: !!c.is_edited,
      note: c.note ?? null,
      marker_color: c.marker_color ?? null,
      ...(c.text_secondary ? { text_secondary: c.text_secondary } : {}),
      ...(h.length ? { highlights: h } : {}),
    };
  });
  return JSON.stringify(
    {
      schema_version: 1,
      exported_at: now.toISOString(),
      video: {
        id: media.id,
        title: media.title,
        duration_secs: media.duration_secs ?? null,
        whisper_model: media.whisper_model ?? null,
        study_note: media.study_note ?? null,
      },
      speakers,
      subtitles,
    },
    null,
    2,
  );
}

// The media title made safe as a file name.
export function exportBaseName(title: string | null | undefined, mediaId: number): string {
  const cleaned = (title ?? '').replace(/[/\\:*?"<>|]/g, '_').replace(/^[.\s]+|[.\s]+$/g, '');
  return cleaned || `subtitles_${mediaId}`;
}

export const EXPORT_FILTERS: Record<ExportFormat, { name: string; extensions: string[] }> = {
  srt: { name: 'SubRip', extensions: ['srt'] },
  vtt: { name: 'WebVTT', extensions: ['vtt'] },
  ass: { name: 'Advanced SubStation Alpha', extensions: ['ass'] },
  json: { name: 'JSON', extensions: ['json'] },
};
