// The subtitle panel's work with subtitle files: export, and import as the main subtitle or as a
// track. Each step checks that the same media is still open.
import { translate } from '../../../i18n/t';
import type { UiLang } from '../../../i18n/languages';
import type { Translate } from '../../../i18n/useT';
import type { Invoke } from '../../../store/appStore';
import type { Cue, Entity } from '../../../store/types';
import { alignSecondaryCues, langFromSubtitleFilename, reapplySecondTrack, secondTrackOf, trackCueFromParsedCue } from '../../../shared/subtitleTracks';
import { formatFromPath, parseSubtitleText, type ParsedCue } from '../../../shared/subtitleText';
import { EXPORT_FILTERS, exportBaseName, toAss, toJson, toSrt, toVtt, type ExportFormat } from './exporters';
import { apiOf } from '../../../api';
import './messages';
import '../messages';

export interface PanelDeps {
  invoke: Invoke;
  tr: Translate;
  currentVideoId(): number | null;
  ask(o: { title: string; body?: string; confirm: string }): Promise<boolean>;
}

export const trWith =
  (lang: UiLang): Translate =>
  (key, vars, count) =>
    translate(lang, key, vars, count);

const sorted = (cues: readonly Cue[]) => [...cues].sort((a, b) => a.start_time - b.start_time);

export async function exportSubtitles(
  deps: PanelDeps,
  o: { format: ExportFormat; cues: readonly Cue[]; videoId: number; title: string; entities: readonly Entity[]; durationSecs?: number | null; whisperModel?: string | null },
): Promise<{ ok: true; path: string | null } | { ok: false; error: string }> {
  const cues = sorted(o.cues);
  let content: string;
  try {
    if (o.format === 'srt') content = toSrt(cues);
    else if (o.format === 'vtt') content = toVtt(cues);
    else if (o.format === 'ass') content = toAss(cues, o.title, o.entities);
    else {
      let studyNote: string | null = null;
      try {
        const n = await apiOf(deps.invoke).vocabulary.getStudyNote({ videoId: o.videoId });
        studyNote = typeof n === 'string' ? n : null;
      } catch (e) {
        console.warn('get_study_note failed:', e);
      }
      content = toJson(
        cues,
        { id: o.videoId, title: o.title, duration_secs: o.durationSecs ?? null, whisper_model: o.whisperModel ?? null, study_note: studyNote },
        o.entities,
      );
    }
    const path = await apiOf(deps.invoke).media.saveTextDialog({
      defaultName: `${exportBaseName(o.title, o.videoId)}.${o.format}`,
      content,
      filters: [EXPORT_FILTERS[o.format], { name: deps.tr('sp_all_files'), extensions: ['*'] }],
    });
    return { ok: true, path: path ?? null };
  } catch (e) {
    return { ok: false, error: String(e) };
  }
}

export async function pickSubtitleFile(deps: PanelDeps): Promise<{ path: string; cues: ParsedCue[] } | null> {
  const path = await apiOf(deps.invoke).media.pickTextFile({
    title: deps.tr('sp_import_dialog_title'),
    filters: [{ name: deps.tr('sp_import_filter'), extensions: ['srt', 'vtt', 'ass', 'ssa', 'json'] }],
  });
  if (!path) return null;
  const text = await apiOf(deps.invoke).media.readSubtitleFile({ path });
  return { path, cues: parseSubtitleText(formatFromPath(path), String(text ?? '')) };
}

export type ImportOutcome =
  | { kind: 'cancelled' }
  | { kind: 'empty' }
  | { kind: 'stale' }
  | { kind: 'failed'; error: string }
  | { kind: 'imported'; cues: Cue[]; message: string };

// Replaces the main cues with a file's, after the confirmation when cues exist.
export async function importMainSubtitles(deps: PanelDeps, videoId: number, existing: number): Promise<ImportOutcome> {
  try {
    const picked = await pickSubtitleFile(deps);
    if (!picked) return { kind: 'cancelled' };
    if (picked.cues.length === 0) return { kind: 'empty' };
    if (existing > 0) {
      const yes = await deps.ask({
        title: deps.tr('sp_import_confirm_title'),
        body: deps.tr('sp_import_confirm_body', { count: existing, n: picked.cues.length }),
        confirm: deps.tr('sp_import_replace'),
      });
      if (!yes) return { kind: 'cancelled' };
    }
    if (deps.currentVideoId() !== videoId) return { kind: 'stale' };
    const payload = picked.cues.map((c) => ({
      start: c.start,
      end: c.end,
      text: c.text,
      note: c.note ?? null,
      marker_color: c.markerColor ?? null,
      text_secondary: c.textSecondary ?? null,
      speaker_name: c.speakerName ?? null,
      speaker_hue: c.speakerHue ?? null,
      speaker_role: c.speakerRole ?? null,
    }));
    const answer = await apiOf(deps.invoke).subtitles.importSubtitles({ videoId, cues: payload, sourceTitle: null });
    let cues = sorted(Array.isArray(answer) ? answer : await apiOf(deps.invoke).subtitles.getSubtitles({ videoId }));
    if (deps.currentVideoId() !== videoId) return { kind: 'stale' };
    let message = deps.tr('sp_import_done', { count: cues.length });
    // Without the second track the imported cues show alone.
    const re = await reapplySecondTrack(deps.invoke, videoId, cues).catch(() => null);
    if (re && Array.isArray(re.saved)) {
      cues = sorted(re.saved as Cue[]);
      message = deps.tr('sp_import_realigned', { count: cues.length, matched: re.matched, total: re.total });
    }
    return { kind: 'imported', cues, message };
  } catch (e) {
    return { kind: 'failed', error: String(e) };
  }
}

// Stores a file as a track ("imported", its language from the file name); with no second
// subtitle shown yet it becomes the second subtitle.
export async function importTrack(deps: PanelDeps, videoId: number, cues: readonly Cue[]): Promise<ImportOutcome> {
  try {
    const picked = await pickSubtitleFile(deps);
    if (!picked) return { kind: 'cancelled' };
    if (picked.cues.length === 0) return { kind: 'empty' };
    const tracks = await apiOf(deps.invoke).tracks.listSubtitleTracks({ videoId });
    const noSecond = !secondTrackOf(Array.isArray(tracks) ? tracks : []) && !cues.some((c) => (c.text_secondary ?? '').trim());
    if (deps.currentVideoId() !== videoId) return { kind: 'stale' };
    const trackCues = picked.cues.map(trackCueFromParsedCue);
    await apiOf(deps.invoke).tracks.addSubtitleTrack({
      videoId,
      name: null,
      source: 'imported',
      lang: langFromSubtitleFilename(picked.path),
      cues: trackCues,
      asSecond: noSecond,
    });
    if (!noSecond) return { kind: 'imported', cues: [...cues], message: deps.tr('sp_track_stored') };
    const { entries } = alignSecondaryCues([...cues], trackCues);
    if (deps.currentVideoId() !== videoId) return { kind: 'stale' };
    const saved = await apiOf(deps.invoke).subtitles.setSecondarySubtitles({ videoId, entries, replaceAll: true });
    return {
      kind: 'imported',
      cues: sorted(Array.isArray(saved) ? saved : cues),
      message: deps.tr('sp_track_designated', { matched: entries.length, total: cues.length }, cues.length),
    };
  } catch (e) {
    return { kind: 'failed', error: String(e) };
  }
}
