// Subtitles handed over by the maker's service: a link (or the page's own address) whose query
// says `source=quillmere` and names the text's address in `src`. The text is fetched only through
// `fetch_remote_text`, whose guard refuses other schemes and hosts that are not public, and waits
// as the store's pending import until the learner applies it to an open media item.
import type { Cue, PendingImport } from '../store/types';
import type { Invoke } from '../store/slices/context';
import { parseSubtitleText } from '../shared/subtitleText';
import { reapplySecondTrack } from '../shared/subtitleTracks';
import { errorText } from '../settings/useLoader';
import { apiOf } from '../api';
import { formatNumber } from '../i18n/format';
import type { Translate } from '../i18n/useT';

type Tr = Translate;

export interface ImportRequest {
  src: string;
  title: string;
  lang: string | null;
  format: string | null;
}

// The import a link or address asks for, or null when it is not an import.
export function importRequestFrom(address: string): ImportRequest | null {
  let query: URLSearchParams;
  try {
    query = new URL(address).searchParams;
  } catch {
    return null;
  }
  const src = query.get('src') ?? '';
  if (query.get('source') !== 'quillmere' || src.trim() === '') return null;
  return {
    src,
    title: query.get('title') || 'Untitled',
    lang: query.get('lang') || null,
    format: query.get('format') || null,
  };
}

export interface StageDeps {
  invoke: Invoke;
  tr: Tr;
  stage(p: PendingImport): void;
  notify(message: string, kind: 'info' | 'error'): void;
  now(): number;
  // The interface language the size is written in; English when not given.
  lang?: string;
}

export async function stageImport(req: ImportRequest, deps: StageDeps): Promise<boolean> {
  let content: string;
  try {
    content = String((await apiOf(deps.invoke).llm.fetchRemoteText({ url: req.src })) ?? '');
  } catch (e) {
    deps.notify(deps.tr('qm_import_failed', { error: errorText(e) }), 'error');
    return false;
  }
  deps.stage({ title: req.title, lang: req.lang, format: req.format, content, source: 'quillmere', stagedAt: deps.now() });
  const size = formatNumber(deps.lang ?? 'en', content.length / 1024, 1);
  deps.notify(deps.tr('qm_import_staged', { title: req.title, size }), 'info');
  return true;
}

// What the banner says about a staged text: its cues read in its own format ("srt" when none).
export function stagedCues(p: PendingImport) {
  return parseSubtitleText(p.format || 'srt', p.content);
}

export function bannerDetail(p: PendingImport, count: number, tr: Tr): string {
  if (count === 0) return tr('qm_no_cues');
  const parts = [tr('swap_cue_count', { count }, count), (p.format || 'srt').toUpperCase()];
  if (p.lang) parts.push(p.lang.toUpperCase());
  return parts.join(' · ');
}

export interface ApplyDeps {
  invoke: Invoke;
  tr: Tr;
  cues(): Cue[];
  currentVideoId(): number | null;
  setCues(list: Cue[]): void;
  clear(): void;
}

export type ApplyOutcome = { ok: true; message: string } | { ok: false; message: string };

const translated = (list: readonly Cue[]) => list.filter((c) => (c.text_secondary ?? '').trim() !== '').length;

// Replaces the open item's cues with the staged ones, then lays its second-language track on them
// again; the message says what happened to the translations.
export async function applyImport(p: PendingImport, videoId: number, deps: ApplyDeps): Promise<ApplyOutcome> {
  const parsed = stagedCues(p);
  const before = translated(deps.cues());
  let saved: Cue[];
  try {
    const answer = await apiOf(deps.invoke).subtitles.importSubtitles({
      videoId,
      cues: parsed.map((c) => ({ start: c.start, end: c.end, text: c.text })),
      sourceTitle: p.title,
    });
    saved = Array.isArray(answer) ? answer : [];
  } catch (e) {
    return { ok: false, message: deps.tr('qm_save_failed', { msg: errorText(e) }) };
  }
  if (deps.currentVideoId() === videoId) deps.setCues(saved);
  deps.clear();

  let tail = '';
  try {
    const re = await reapplySecondTrack(deps.invoke, videoId, saved);
    if (re && Array.isArray(re.saved) && deps.currentVideoId() === videoId) deps.setCues(re.saved as Cue[]);
    if (re && re.matched > 0) tail = deps.tr('qm_translation_reapplied', { matched: re.matched, total: re.total }, re.total);
    else if (re) tail = deps.tr('qm_translation_unmatched', { total: re.total }, re.total);
    else if (translated(saved) < before) tail = deps.tr('qm_translation_removed', { n: before - translated(saved) }, before - translated(saved));
  } catch (e) {
    tail = deps.tr('qm_track_failed', { error: errorText(e) });
  }
  const head = deps.tr('qm_saved', { count: saved.length, title: p.title }, saved.length);
  return { ok: true, message: tail ? `${head} ${tail}` : head };
}
