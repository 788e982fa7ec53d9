// The library's multi-step flows (adding files, opening one through the dialog with the relink
// check, relinking, deleting), written against what they need so tests can run them on fakes.
import type { ConfirmRequest } from '../../shared/confirm';
import type { Invoke } from '../../store/appStore';
import {
  AUDIO_EXTENSIONS,
  deletionDetails,
  isAcceptedMedia,
  MEDIA_EXTENSIONS,
  sumImpacts,
  VIDEO_EXTENSIONS,
  type DeletionImpact,
  type LibraryItem,
  type Translate,
} from './rules';
import { apiOf } from '../../api';
import type { DeleteMode } from '../../api/media';
import type { MediaItem } from '../../store/types';
export type { DeleteMode };

export interface FlowDeps {
  invoke: Invoke;
  openDialog: (options: { title?: string; filters?: { name: string; extensions: string[] }[] }) => Promise<string | string[] | null>;
  ask: (request: ConfirmRequest) => Promise<string | null>;
  alert: (message: string) => Promise<unknown>;
  tr: Translate;
  // The interface language of the numbers in the texts; English when not given.
  lang?: string;
  now?: () => number;
  // Waits for the impacts of several items before the dialog shows.
  impactWaitMs?: number;
}

// The library client over the flow's invoke.
const media = (deps: Pick<FlowDeps, 'invoke'>) => apiOf(deps.invoke).media;

export function mediaFilters(tr: Translate, withTypes = true) {
  const all = { name: tr('lib_filter_all_media'), extensions: [...MEDIA_EXTENSIONS] };
  if (!withTypes) return [all];
  return [
    all,
    { name: tr('lib_filter_video'), extensions: [...VIDEO_EXTENSIONS] },
    { name: tr('lib_filter_audio'), extensions: [...AUDIO_EXTENSIONS] },
  ];
}

// Adds files one by one; an unsupported name or a failed open counts as skipped. With a folder,
// each new item is moved into it.
export async function addFiles(
  deps: Pick<FlowDeps, 'invoke'>,
  paths: readonly string[],
  folderId: number | null,
  onProgress?: (done: number) => void,
): Promise<{ added: number; skipped: number; ids: number[] }> {
  let added = 0;
  let skipped = 0;
  const ids: number[] = [];
  for (const path of paths) {
    if (!isAcceptedMedia(path)) {
      skipped += 1;
    } else {
      try {
        const [videoId] = await media(deps).openVideo({ videoPath: path, srtPath: null });
        if (folderId != null) {
          await media(deps).setVideoFolder({ videoId, folderId }).catch((e) => console.warn('set_video_folder failed:', e));
        }
        ids.push(videoId);
        added += 1;
      } catch (e) {
        console.warn('open_video failed:', e);
        skipped += 1;
      }
    }
    onProgress?.(added + skipped);
  }
  return { added, skipped, ids };
}

const firstPath = (answer: string | string[] | null) => (Array.isArray(answer) ? answer[0] ?? null : answer);

export type OpenFileOutcome =
  | { kind: 'cancelled' }
  | { kind: 'relinked'; videoId: number }
  | { kind: 'opened'; videoId: number }
  | { kind: 'failed'; error: string };

// "Open File": the chosen file is first offered as the moved copy of each candidate; the first
// yes relinks that item, otherwise the file becomes a new item.
export async function openFileWithRelinkCheck(deps: FlowDeps): Promise<OpenFileOutcome> {
  const path = firstPath(await deps.openDialog({ title: deps.tr('lib_dialog_open_title'), filters: mediaFilters(deps.tr) }));
  if (!path) return { kind: 'cancelled' };
  let candidates: { video_id: number; title: string; old_path: string }[] = [];
  try {
    const answer = await media(deps).findRelinkCandidate({ newPath: path });
    candidates = Array.isArray(answer) ? answer : [];
  } catch (e) {
    console.warn('find_relink_candidate failed:', e);
  }
  for (const c of candidates) {
    const choice = await deps.ask({
      title: deps.tr('lib_relink_ask_title', { name: c.title }),
      body: deps.tr('lib_relink_ask_body', { name: c.title, path: c.old_path }),
      cancelLabel: deps.tr('lib_relink_no'),
      choices: [{ id: 'relink', label: deps.tr('lib_relink_yes') }],
    });
    if (choice !== 'relink') continue;
    try {
      await media(deps).relinkVideo({ videoId: c.video_id, newPath: path });
      return { kind: 'relinked', videoId: c.video_id };
    } catch (e) {
      await deps.alert(String(e) || deps.tr('lib_relink_failed'));
      return { kind: 'failed', error: String(e) };
    }
  }
  try {
    const [videoId] = await media(deps).openVideo({ videoPath: path, srtPath: null });
    return { kind: 'opened', videoId };
  } catch (e) {
    return { kind: 'failed', error: String(e) };
  }
}

// Points a missing item at a file the learner chooses; answers the refreshed row, or null when
// nothing changed.
export async function relinkMissing<T extends MediaItem>(deps: FlowDeps, item: T): Promise<LibraryItem | T | null> {
  const path = firstPath(
    await deps.openDialog({ title: deps.tr('lib_relink_dialog_title', { title: item.title ?? '' }), filters: mediaFilters(deps.tr, false) }),
  );
  if (!path) return null;
  try {
    await media(deps).relinkVideo({ videoId: item.id, newPath: path });
  } catch (e) {
    const text = typeof e === 'string' && e ? e : deps.tr('lib_relink_failed');
    await deps.alert(text);
    return null;
  }
  try {
    const row = await media(deps).getVideoById({ videoId: item.id });
    if (row) return row;
  } catch {
    /* the row takes the new path below */
  }
  return { ...item, path, media_missing: false };
}

export function deleteChoices(tr: Translate, offerMediaOnly: boolean, multi: boolean) {
  const choices = [];
  if (offerMediaOnly) choices.push({ id: 'media_only', label: tr(multi ? 'lib_remove_media_files' : 'lib_remove_media_file'), destructive: true });
  choices.push({ id: 'media_and_data', label: tr('lib_delete_all_data'), destructive: true, armDelayMs: 2000 });
  return choices;
}

// Asks how much of one item to remove; answers the mode, or null when cancelled.
export async function askDeleteOne(deps: FlowDeps, item: LibraryItem): Promise<DeleteMode | null> {
  let impact: DeletionImpact | null = null;
  try {
    impact = await media(deps).getDeletionImpact({ videoId: item.id });
  } catch (e) {
    console.warn('get_deletion_impact failed:', e);
  }
  const deleted = !!item.deleted_at;
  const choice = await deps.ask({
    title: deps.tr('lib_delete_title', { title: item.title }),
    body: deps.tr('lib_delete_body'),
    details: impact ? deletionDetails(impact, deleted, deps.tr, false, deps.lang) : [deps.tr('lib_delete_impact_failed')],
    choices: deleteChoices(deps.tr, !deleted, false),
  });
  return choice === 'media_only' || choice === 'media_and_data' ? choice : null;
}

// The impacts of several items, fetched together; the dialog waits at most `ms` for them and a
// missing or failed answer drops the details.
export async function impactsWithin(deps: Pick<FlowDeps, 'invoke'>, items: readonly LibraryItem[], ms: number): Promise<DeletionImpact | null> {
  const results: (DeletionImpact | null | undefined)[] = items.map(() => undefined);
  const all = Promise.all(
    items.map((v, i) =>
      media(deps).getDeletionImpact({ videoId: v.id }).then(
        (r) => void (results[i] = r),
        () => void (results[i] = null),
      ),
    ),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([all, new Promise<void>((r) => (timer = setTimeout(r, ms)))]);
  clearTimeout(timer);
  if (results.some((r) => !r)) return null;
  return sumImpacts(results as DeletionImpact[]);
}

export async function askDeleteMany(deps: FlowDeps, items: readonly LibraryItem[]): Promise<DeleteMode | null> {
  const impact = await impactsWithin(deps, items, deps.impactWaitMs ?? 300);
  const anyLive = items.some((v) => !v.deleted_at);
  const choice = await deps.ask({
    title: deps.tr('lib_delete_many_title', { n: items.length }, items.length),
    body: deps.tr('lib_delete_body'),
    details: impact ? deletionDetails(impact, !anyLive, deps.tr, true, deps.lang) : undefined,
    choices: deleteChoices(deps.tr, anyLive, true),
  });
  return choice === 'media_only' || choice === 'media_and_data' ? choice : null;
}

// What deleting did to the table: the row goes with all its data, or stays without its media.
export function afterDelete(items: readonly LibraryItem[], id: number, mode: DeleteMode, now: number): LibraryItem[] {
  if (mode === 'media_and_data') return items.filter((v) => v.id !== id);
  return items.map((v) => (v.id === id ? { ...v, activated_path: null, deleted_at: now } : v));
}
