// The library's rules, apart from the view: which files are accepted, the order and filters of
// the table, selection, and the texts made from numbers.
import { formatBytes, formatDate } from '../../i18n/format';
import { recency, utcMillis } from '../../keyboard/palette';
import type { LibraryLabel, LibraryFolder, LibraryItem, DeletionImpact } from '../../api/media';
export type { DeletionImpact, LibraryItem, LibraryFolder, LibraryLabel };

// One list, kept as data: what the installed decoders play.
export const VIDEO_EXTENSIONS = ['mp4', 'm4v', 'mov', 'webm', 'mkv', 'ogv', '3gp', '3g2'] as const;
export const AUDIO_EXTENSIONS = ['mp3', 'm4a', 'aac', 'wav', 'ogg', 'opus', 'flac', 'mka'] as const;
export const MEDIA_EXTENSIONS: readonly string[] = [...VIDEO_EXTENSIONS, ...AUDIO_EXTENSIONS];

export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

// The lower-cased text after the last dot of the file name ("" when there is none).
export function extensionOf(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export const isAcceptedMedia = (path: string) => MEDIA_EXTENSIONS.includes(extensionOf(path));

// The file name without its extension, or "Untitled" when that is empty.
export function titleFromPath(path: string): string {
  const name = fileNameOf(path);
  const dot = name.lastIndexOf('.');
  const stem = (dot < 0 ? name : name.slice(0, dot)).trim();
  return stem || 'Untitled';
}

export type SortKey = 'recent' | 'name' | 'labels' | 'created' | 'duration' | 'subs' | 'model' | 'memory';
export type SortDir = 'asc' | 'desc';
export interface SortState {
  key: SortKey;
  dir: SortDir;
}

export const FIRST_DIRECTION: Record<SortKey, SortDir> = {
  recent: 'desc',
  name: 'asc',
  labels: 'asc',
  created: 'desc',
  duration: 'desc',
  subs: 'desc',
  model: 'asc',
  memory: 'desc',
};

export const DEFAULT_SORT: SortState = { key: 'recent', dir: 'desc' };

// The sorted column again flips the direction; another column starts with its own direction.
export function nextSort(current: SortState, key: SortKey): SortState {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: FIRST_DIRECTION[key] };
}

// "ggml-base.en" shows as "base.en".
export const modelLabel = (model: string | null | undefined) => (model ?? '').replace(/^ggml-/, '');

const hasDuration = (v: LibraryItem) => typeof v.duration_secs === 'number' && v.duration_secs > 0;

type Key = { kind: 'text'; value: string } | { kind: 'number'; value: number } | { kind: 'missing' };

function keyOf(item: LibraryItem, key: SortKey, indexed: ReadonlySet<number>): Key {
  switch (key) {
    case 'recent':
      return { kind: 'number', value: recency(item) };
    case 'name':
      return { kind: 'text', value: item.title ?? '' };
    case 'labels':
      return { kind: 'text', value: item.labels?.[0]?.name ?? '' };
    case 'created':
      return { kind: 'number', value: utcMillis(item.created_at) };
    case 'duration':
      return hasDuration(item) ? { kind: 'number', value: item.duration_secs as number } : { kind: 'missing' };
    case 'subs':
      return { kind: 'number', value: item.subtitle_count ?? 0 };
    case 'model':
      return { kind: 'text', value: modelLabel(item.whisper_model) };
    case 'memory':
      return { kind: 'number', value: indexed.has(item.id) ? 1 : 0 };
  }
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });

// Compares by the sort key in its direction; an empty text and a missing duration go last in
// both directions; ties go to the newer item, then the smaller id.
export function compareItems(a: LibraryItem, b: LibraryItem, sort: SortState, indexed: ReadonlySet<number> = new Set()): number {
  const ka = keyOf(a, sort.key, indexed);
  const kb = keyOf(b, sort.key, indexed);
  const sign = sort.dir === 'asc' ? 1 : -1;
  let c = 0;
  const emptyA = ka.kind === 'missing' || (ka.kind === 'text' && ka.value === '');
  const emptyB = kb.kind === 'missing' || (kb.kind === 'text' && kb.value === '');
  if (emptyA !== emptyB) return emptyA ? 1 : -1;
  if (!emptyA) {
    if (ka.kind === 'text' && kb.kind === 'text') c = collator.compare(ka.value, kb.value) * sign;
    else if (ka.kind === 'number' && kb.kind === 'number') c = (ka.value - kb.value) * sign;
  }
  if (c !== 0) return c;
  const r = recency(b) - recency(a);
  if (r !== 0) return r;
  return a.id - b.id;
}

export function sortItems(items: readonly LibraryItem[], sort: SortState, indexed: ReadonlySet<number> = new Set()): LibraryItem[] {
  return [...items].sort((a, b) => compareItems(a, b, sort, indexed));
}

export type FolderFilter = 'all' | 'unfiled' | number;

// Folder first (Unfiled = without a folder), then label, then the title text.
export function filterItems(items: readonly LibraryItem[], f: { folder: FolderFilter; labelId: number | null; text: string }): LibraryItem[] {
  const text = f.text.trim().toLowerCase();
  return items.filter((v) => {
    if (f.folder === 'unfiled' && v.folder_id != null) return false;
    if (typeof f.folder === 'number' && v.folder_id !== f.folder) return false;
    if (f.labelId != null && !v.labels?.some((l) => l.id === f.labelId)) return false;
    if (text && !(v.title ?? '').toLowerCase().includes(text)) return false;
    return true;
  });
}

export function folderCounts(items: readonly LibraryItem[]): { all: number; unfiled: number; byFolder: Map<number, number> } {
  const byFolder = new Map<number, number>();
  let unfiled = 0;
  for (const v of items) {
    if (v.folder_id == null) unfiled += 1;
    else byFolder.set(v.folder_id, (byFolder.get(v.folder_id) ?? 0) + 1);
  }
  return { all: items.length, unfiled, byFolder };
}

// The saved position as a whole percentage of the duration, at most 100; null when there is
// nothing to show.
export function resumePercent(positionSecs: unknown, durationSecs: unknown): number | null {
  if (typeof positionSecs !== 'number' || !Number.isFinite(positionSecs) || positionSecs <= 0) return null;
  if (typeof durationSecs !== 'number' || !(durationSecs > 0)) return null;
  return Math.min(100, Math.round((positionSecs / durationSecs) * 100));
}

export const canOpen = (v: LibraryItem) => !v.deleted_at && !v.media_missing;

export function formatDuration(secs: number | null | undefined): string {
  if (typeof secs !== 'number' || !(secs > 0)) return '—';
  const total = Math.round(secs);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}


// A text of the catalogue; given `count`, its form for that many.
export type Translate = (key: string, vars?: Record<string, string | number>, count?: number) => string;

export function addResult(added: number, skipped: number, tr: Translate): { message: string; kind: 'success' | 'error' } {
  if (skipped === 0) return { message: tr('lib_added', { n: added }), kind: 'success' };
  if (added > 0) return { message: tr('lib_added_skipped', { added, skipped }), kind: 'success' };
  return { message: tr('lib_nothing_added', { skipped }), kind: 'error' };
}

export function quillmereTooltip(v: LibraryItem, tr: Translate, lang = 'en'): string {
  const parts = [tr('lib_quillmere_tip', { title: v.quillmere_import_title ?? '' })];
  if (typeof v.quillmere_import_cue_count === 'number') parts.push(tr('swap_cue_count', { count: v.quillmere_import_cue_count }, v.quillmere_import_cue_count));
  if (typeof v.quillmere_import_at === 'number') {
    parts.push(formatDate(lang, v.quillmere_import_at, 'dayMonth'));
  }
  return parts.join(' · ');
}

const count = (tr: Translate, key: string, n: number) => tr(key, { n }, n);

// The two detail lines of the delete dialog (the first left out for an item whose media is
// already gone).
export function deletionDetails(impact: DeletionImpact, alreadyDeleted: boolean, tr: Translate, multi = false, lang = 'en'): string[] {
  const lines: string[] = [];
  if (!alreadyDeleted) {
    lines.push(
      `${tr(multi ? 'lib_remove_media_files' : 'lib_remove_media_file')}: ${tr('lib_impact_media_only', {
        size: formatBytes(lang, impact.total_disk_bytes),
        subtitles: count(tr, 'lib_impact_subtitles', impact.subtitle_count),
        cards: count(tr, 'lib_impact_cards', impact.vocab_card_count),
        reviews: count(tr, 'lib_impact_reviews', impact.review_log_count),
      })}`,
    );
  }
  lines.push(
    `${tr('lib_delete_all_data')}: ${tr('lib_impact_all_data', { subtitles: count(tr, 'lib_impact_subtitles', impact.subtitle_count), notes: count(tr, 'lib_impact_notes', impact.note_embedding_count) })}`,
  );
  return lines;
}

export function sumImpacts(list: DeletionImpact[]): DeletionImpact {
  return list.reduce(
    (a, b) => ({
      total_disk_bytes: a.total_disk_bytes + (b.total_disk_bytes ?? 0),
      subtitle_count: a.subtitle_count + (b.subtitle_count ?? 0),
      vocab_card_count: a.vocab_card_count + (b.vocab_card_count ?? 0),
      review_log_count: a.review_log_count + (b.review_log_count ?? 0),
      note_embedding_count: a.note_embedding_count + (b.note_embedding_count ?? 0),
    }),
    { total_disk_bytes: 0, subtitle_count: 0, vocab_card_count: 0, review_log_count: 0, note_embedding_count: 0 },
  );
}

export function bulkDeleteResult(ok: number, failed: number, tr: Translate): { message: string; kind: 'success' | 'error' } {
  if (failed === 0) return { message: tr('lib_bulk_deleted', { n: ok }), kind: 'success' };
  if (ok === 0) return { message: tr('lib_bulk_failed', { n: failed }, failed), kind: 'error' };
  return { message: tr('lib_bulk_mixed', { ok, fail: failed }), kind: 'error' };
}

export function memoryResult(r: { indexed?: number; skipped?: number; errors?: number }, tr: Translate): string {
  const indexed = r.indexed ?? 0;
  const skipped = r.skipped ?? 0;
  const errors = r.errors ?? 0;
  if (indexed === 0 && errors === 0) return tr('lib_mem_up_to_date');
  let text = tr('lib_mem_indexed', { indexed });
  if (skipped > 0) text += tr('lib_mem_skipped', { skipped });
  if (errors > 0) text += tr('lib_mem_errors', { errors });
  return text;
}

// For a selection: remove the label when every item has it, otherwise add it to all.
export function labelToggle(items: readonly LibraryItem[], labelId: number): 'add' | 'remove' {
  return items.length > 0 && items.every((v) => v.labels?.some((l) => l.id === labelId)) ? 'remove' : 'add';
}

// A click on row `index` of `order` (ids in table order): plain selects it alone, with
// Ctrl/⌘ toggles it, with Shift selects the range from the anchor.
export function clickSelection(
  o: { selected: ReadonlySet<number>; anchor: number | null; order: readonly number[] },
  id: number,
  mods: { toggle: boolean; range: boolean },
): { selected: Set<number>; anchor: number | null } {
  if (mods.range && o.anchor != null && o.order.includes(o.anchor)) {
    const a = o.order.indexOf(o.anchor);
    const b = o.order.indexOf(id);
    const [lo, hi] = a < b ? [a, b] : [b, a];
    const next = mods.toggle ? new Set(o.selected) : new Set<number>();
    for (const x of o.order.slice(lo, hi + 1)) next.add(x);
    return { selected: next, anchor: o.anchor };
  }
  if (mods.toggle) {
    const next = new Set(o.selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return { selected: next, anchor: id };
  }
  return { selected: new Set([id]), anchor: id };
}

export interface SearchHitLike {
  kind: string;
  video_id?: number | null;
}

// Subtitle hits that name a media item first, then note and study-note hits.
export function librarySearchHits<T extends SearchHitLike>(hits: readonly T[]): T[] {
  const subs = hits.filter((h) => h.kind === 'subtitle' && h.video_id != null);
  const notes = hits.filter((h) => h.kind === 'note' || h.kind === 'study_note');
  return [...subs, ...notes];
}
