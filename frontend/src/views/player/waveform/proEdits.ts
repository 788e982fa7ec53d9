// The waveform editor's structural edits (split, merge, duplicate, create, delete, speaker
// changes, edge nudges) and their undo and redo.
//
// An undo entry keeps the cues before and after the edit. Applying it in either direction makes
// the target set true again: cues only in the target are re-created with `create_subtitle`, cues
// in both sets (the kept half of a split, the kept cue of a merge) are written back with
// `update_subtitle`, and cues only in the source are deleted with `delete_subtitles_batch`.
// Re-created cues get new ids; older entries reach them through an alias table.
import type { AppState, AppStore, Invoke } from '../../../store/appStore';
import type { Cue } from '../../../store/types';
import { moveEdge, toMs } from './rules';
import { apiOf, type Api } from '../../../api';
import './messages';

export type UndoEntry =
  | { kind: 'cues'; videoId: number; before: Cue[]; after: Cue[] }
  | { kind: 'times'; videoId: number; id: number; before: Cue; after: Cue }
  | { kind: 'entity'; videoId: number; items: { id: number; before: EntityRef; after: EntityRef }[] };

export type EntityRef = string | null;

export interface EditorDeps {
  invoke: Invoke;
  store: AppStore;
  // A message for the learner (a toast); `count` picks the text's form for that many.
  say(key: string, vars?: Record<string, string | number>, count?: number): void;
}

export const entityRef = (c: Pick<Cue, 'entity_id'>): EntityRef =>
  c.entity_id == null || (c.entity_id as unknown) === '' ? null : String(c.entity_id);

const sortCues = (list: Cue[]) => [...list].sort((a, b) => a.start_time - b.start_time);

// The boundaries of a split: `cuts` are word indices (a cut at k starts a new cue with word k).
// Each cut's time sits where its word starts in the text, as a share of the cue's length.
export function planSplit(cue: Pick<Cue, 'start_time' | 'end_time' | 'text'>, cuts: number[]) {
  const words = cue.text.split(/\s+/).filter(Boolean);
  const ks = [...new Set(cuts)].filter((k) => k > 0 && k < words.length).sort((a, b) => a - b);
  const total = words.reduce((n, w) => n + w.length, 0) || 1;
  const startMs = Math.round(cue.start_time * 1000);
  const lenMs = Math.round(cue.end_time * 1000) - startMs;
  const before = (k: number) => words.slice(0, k).reduce((n, w) => n + w.length, 0);
  const pieces: { text: string; atMs: number }[] = [];
  let from = 0;
  for (const k of ks) {
    pieces.push({ text: words.slice(from, k).join(' '), atMs: startMs + Math.round((lenMs * before(k)) / total) });
    from = k;
  }
  return { words, cuts: ks, pieces, rest: words.slice(from).join(' ') };
}

// What the editor's groups of edits share: the client, the store, the learner's messages, and
// the alias table through which older undo entries reach re-created cues.
interface EditorContext {
  api: Api;
  st: () => AppState;
  say: EditorDeps['say'];
  alias: Map<number, number>;
  resolve(id: number): number;
  reload(videoId: number): Promise<Cue[]>;
  reloadQuietly(videoId: number): Promise<Cue[] | void>;
  push(entry: UndoEntry): void;
  saveCue(c: Cue, id?: number): Promise<unknown>;
  writeEntities(items: { id: number; to: EntityRef }[]): Promise<number[]>;
}

function editorContext(deps: EditorDeps): EditorContext {
  const { invoke, store, say } = deps;
  const api = apiOf(invoke);
  const st = () => store.getState();
  const alias = new Map<number, number>();
  const resolve = (id: number) => {
    let cur = id;
    for (let i = 0; i < 64 && alias.has(cur) && alias.get(cur) !== cur; i++) cur = alias.get(cur)!;
    return cur;
  };

  async function reload(videoId: number): Promise<Cue[]> {
    const list = await api.subtitles.getSubtitles({ videoId });
    const cues = sortCues(Array.isArray(list) ? list : []);
    if (st().videoId === videoId) st().setSubtitles(cues);
    return cues;
  }
  const reloadQuietly = (videoId: number) => reload(videoId).catch((e) => console.warn('get_subtitles failed:', e));

  const push = (entry: UndoEntry) => st().pushUndo(entry);

  // `speaker` is what the back end links the cue's speaker by: a missing one unlinks it, so a
  // cue with a speaker sends the speaker's entity id (its stored label may be a name).
  const saveCue = (c: Cue, id = c.id) =>
    api.subtitles.updateSubtitle({
      subtitleId: id,
      text: c.text,
      startTime: c.start_time,
      endTime: c.end_time,
      speaker: entityRef(c) ?? c.speaker ?? null,
    });

  async function writeEntities(items: { id: number; to: EntityRef }[]): Promise<number[]> {
    const failed: number[] = [];
    for (const i of items) {
      try {
        await api.speakers.setSubtitleEntity({ subtitleId: resolve(i.id), entityId: i.to });
      } catch (e) {
        console.warn('set_subtitle_entity failed:', e);
        failed.push(i.id);
      }
    }
    return failed;
  }

  return { api, st, say, alias, resolve, reload, reloadQuietly, push, saveCue, writeEntities };
}

// Edits that change which cues there are: split, merge, duplicate, create, delete.
function structureEdits({ api, st, say, reloadQuietly, push }: EditorContext) {
  async function split(cue: Cue, cuts: number[]): Promise<boolean> {
    const videoId = st().videoId;
    if (videoId == null) return false;
    const plan = planSplit(cue, cuts);
    if (plan.cuts.length === 0) return false;
    const made = new Set<number>([cue.id]);
    let current = cue.id;
    let failed = false;
    for (let i = 0; i < plan.pieces.length; i++) {
      const right = [...plan.pieces.slice(i + 1).map((p) => p.text), plan.rest].join(' ');
      try {
        const ids = await api.subtitles.splitSubtitle({
          subtitleId: current,
          splitTime: plan.pieces[i].atMs / 1000,
          leftText: plan.pieces[i].text,
          rightText: right,
        });
        current = Array.isArray(ids) && typeof ids[1] === 'number' ? ids[1] : current;
        made.add(current);
      } catch (e) {
        console.warn('split_subtitle failed:', e);
        failed = true;
        break;
      }
    }
    const cues = await reloadQuietly(videoId);
    if (failed) say('wf_change_not_saved');
    if (cues && made.size > 1) push({ kind: 'cues', videoId, before: [cue], after: cues.filter((c) => made.has(c.id)) });
    return !failed;
  }

  // Answers the id of the merged cue, or null.
  async function merge(selected: Cue[]): Promise<number | null> {
    const videoId = st().videoId;
    if (videoId == null || selected.length < 2) return null;
    let kept: number;
    try {
      kept = await api.subtitles.mergeSubtitles({ subtitleIds: selected.map((c) => c.id) });
    } catch (e) {
      console.warn('merge_subtitles failed:', e);
      say('wf_change_not_saved');
      return null;
    }
    const cues = await reloadQuietly(videoId);
    const merged = cues?.find((c) => c.id === kept);
    if (merged) push({ kind: 'cues', videoId, before: selected, after: [merged] });
    return kept;
  }

  async function duplicate(cue: Cue, gapMs = 0): Promise<Cue | null> {
    const videoId = st().videoId;
    if (videoId == null) return null;
    let copy: Cue;
    try {
      copy = await api.subtitles.duplicateSubtitle({ subtitleId: cue.id, gapMs });
    } catch (e) {
      console.warn('duplicate_subtitle failed:', e);
      say('wf_change_not_saved');
      return null;
    }
    await reloadQuietly(videoId);
    push({ kind: 'cues', videoId, before: [], after: [copy] });
    return copy;
  }

  async function create(startMs: number, endMs: number, entity: EntityRef): Promise<Cue | null> {
    const videoId = st().videoId;
    if (videoId == null) return null;
    let cue: Cue;
    try {
      cue = await api.subtitles.createSubtitle({ videoId, startTime: startMs / 1000, endTime: endMs / 1000, text: '', entityId: entity ?? '' });
    } catch (e) {
      console.warn('create_subtitle failed:', e);
      say('wf_create_not_saved');
      return null;
    }
    if (st().videoId === videoId) st().addSubtitleToStore(cue);
    push({ kind: 'cues', videoId, before: [], after: [cue] });
    return cue;
  }

  // Shown at once; a failed delete puts the cues back.
  async function remove(cues: Cue[]): Promise<boolean> {
    const videoId = st().videoId;
    if (videoId == null || cues.length === 0) return false;
    st().removeSubtitlesFromStore(cues.map((c) => c.id));
    try {
      await api.subtitles.deleteSubtitlesBatch({ subtitleIds: cues.map((c) => c.id) });
    } catch (e) {
      console.warn('delete_subtitles_batch failed:', e);
      say('wf_delete_not_saved');
      await reloadQuietly(videoId);
      return false;
    }
    push({ kind: 'cues', videoId, before: cues, after: [] });
    return true;
  }

  return { split, merge, duplicate, create, remove };
}

// Speaker changes, shown at once; a failed save puts the old speakers back.
function speakerEdits({ st, say, push, writeEntities }: EditorContext) {
  async function setEntity(cues: Cue[], target: (c: Cue) => EntityRef): Promise<boolean> {
    const videoId = st().videoId;
    if (videoId == null || cues.length === 0) return false;
    const items = cues.map((c) => ({ id: c.id, before: entityRef(c), after: target(c) })).filter((i) => i.before !== i.after);
    if (items.length === 0) return false;
    for (const i of items) setEntityInStore(i.id, i.after);
    const failed = await writeEntities(items.map((i) => ({ id: i.id, to: i.after })));
    if (failed.length) {
      for (const i of items) setEntityInStore(i.id, i.before);
      say('wf_change_undone');
      return false;
    }
    push({ kind: 'entity', videoId, items });
    return true;
  }

  function setEntityInStore(id: number, ref: EntityRef) {
    const s = st();
    const e = ref == null ? undefined : s.entities.find((x) => String(x.id) === ref);
    const list = s.subtitles.map((c) => (c.id === id ? { ...c, entity_id: ref as Cue['entity_id'], speaker: e?.name ?? null } : c));
    s.setSubtitles(list);
  }

  return { setEntity };
}

// Edits of one cue's times or text, and of many cues' times at once.
function timingEdits({ st, say, push, saveCue }: EditorContext) {
  // Moves one edge; the change shows at once, and a failed save puts the old times back.
  async function nudge(cue: Cue, edge: 'start' | 'end', deltaMs: number, mediaMs: number): Promise<number | null> {
    const videoId = st().videoId;
    if (videoId == null) return null;
    const before = toMs(cue);
    const after = moveEdge(before, edge, deltaMs, mediaMs);
    if (after.startMs === before.startMs && after.endMs === before.endMs) return null;
    const moved: Cue = { ...cue, start_time: after.startMs / 1000, end_time: after.endMs / 1000 };
    return (await retime(videoId, cue, moved)) ? (edge === 'start' ? after.startMs - before.startMs : after.endMs - before.endMs) : null;
  }

  // New text for one cue, shown at once; a failed save puts the old text back.
  async function editText(cue: Cue, text: string): Promise<boolean> {
    const videoId = st().videoId;
    if (videoId == null || text === cue.text) return false;
    const edited: Cue = { ...cue, text };
    const show = (c: Cue) => st().setSubtitles(st().subtitles.map((x) => (x.id === c.id ? { ...x, text: c.text } : x)));
    show(edited);
    try {
      await saveCue(edited);
    } catch (e) {
      console.warn('update_subtitle failed:', e);
      show(cue);
      say('wf_change_undone');
      return false;
    }
    push({ kind: 'times', videoId, id: cue.id, before: cue, after: edited });
    return true;
  }

  // New times for many cues at once (auto-fix overlap, auto-trim): one undo step.
  async function retimeMany(changes: { cue: Cue; startMs: number; endMs: number }[]): Promise<number> {
    const videoId = st().videoId;
    if (videoId == null || changes.length === 0) return 0;
    const before: Cue[] = [];
    const after: Cue[] = [];
    for (const { cue, startMs, endMs } of changes) {
      const moved = { ...cue, start_time: startMs / 1000, end_time: endMs / 1000 };
      st().updateSubtitleTiming(cue.id, moved.start_time, moved.end_time);
      try {
        await saveCue(moved);
        before.push(cue);
        after.push(moved);
      } catch (e) {
        console.warn('update_subtitle failed:', e);
        st().updateSubtitleTiming(cue.id, cue.start_time, cue.end_time);
      }
    }
    if (after.length < changes.length) say('wf_change_undone');
    if (after.length) push({ kind: 'cues', videoId, before, after });
    return after.length;
  }

  async function retime(videoId: number, cue: Cue, moved: Cue): Promise<boolean> {
    st().updateSubtitleTiming(cue.id, moved.start_time, moved.end_time);
    try {
      await saveCue(moved);
    } catch (e) {
      console.warn('update_subtitle failed:', e);
      st().updateSubtitleTiming(cue.id, cue.start_time, cue.end_time);
      say('wf_change_undone');
      return false;
    }
    push({ kind: 'times', videoId, id: cue.id, before: cue, after: moved });
    return true;
  }

  return { nudge, editText, retimeMany };
}

type Direction = 'undo' | 'redo';

// Puts one cue's text and times back as the entry's target holds them.
async function applyTimes(cx: EditorContext, entry: Extract<UndoEntry, { kind: 'times' }>, dir: Direction): Promise<boolean> {
  const { st, say, resolve, saveCue } = cx;
  const videoId = entry.videoId;
  const target = dir === 'undo' ? entry.before : entry.after;
  const id = resolve(entry.id);
  try {
    await saveCue(target, id);
  } catch (e) {
    console.warn('update_subtitle failed:', e);
    say('wf_change_not_saved');
    return false;
  }
  if (st().videoId === videoId) {
    const s = st();
    s.setSubtitles(s.subtitles.map((c) => (c.id === id ? { ...c, text: target.text } : c)));
    st().updateSubtitleTiming(id, target.start_time, target.end_time);
  }
  return true;
}

// Puts the cues' speakers back; true when at least one came back.
async function applyEntity(cx: EditorContext, entry: Extract<UndoEntry, { kind: 'entity' }>, dir: Direction): Promise<boolean> {
  const { say, reloadQuietly, writeEntities } = cx;
  const items = entry.items.map((i) => ({ id: i.id, to: dir === 'undo' ? i.before : i.after }));
  const failed = await writeEntities(items);
  await reloadQuietly(entry.videoId);
  if (failed.length === items.length) {
    say('wf_change_not_saved');
    return false;
  }
  if (failed.length) say('wf_change_not_saved');
  return true;
}

// Re-creates the cues of `to` that `from` lacks; answers how many could not come back, after
// taking back the ones that did when any failed.
async function recreateMissing(cx: EditorContext, videoId: number, to: Cue[], fromIds: Set<number>): Promise<number> {
  const { api, alias, resolve } = cx;
  const created: number[] = [];
  let notRestored = 0;
  for (const c of to) {
    if (fromIds.has(resolve(c.id))) continue;
    try {
      const made = await api.subtitles.createSubtitle({
        videoId,
        startTime: c.start_time,
        endTime: c.end_time,
        text: c.text,
        entityId: entityRef(c) ?? '',
      });
      created.push(made.id);
      if (made.id !== c.id) alias.set(c.id, made.id);
      // Restoring a cue's note and mark is best effort; the cue itself is back.
      if (c.note) await api.subtitles.updateSubtitleNote({ subtitleId: made.id, note: c.note }).catch(() => {});
      if (c.marker_color) await api.subtitles.updateSubtitleMarker({ subtitleId: made.id, color: c.marker_color }).catch(() => {});
    } catch (e) {
      console.warn('create_subtitle failed:', e);
      notRestored++;
    }
  }
  // The undo already tells that it failed; extra cues show and can be deleted.
  if (notRestored > 0 && created.length) await api.subtitles.deleteSubtitlesBatch({ subtitleIds: created }).catch(() => {});
  return notRestored;
}

// Makes the entry's target set of cues true where its source set stands.
async function applyCues(cx: EditorContext, entry: Extract<UndoEntry, { kind: 'cues' }>, dir: Direction): Promise<boolean> {
  const { api, say, resolve, reloadQuietly, saveCue } = cx;
  const videoId = entry.videoId;
  const from = dir === 'undo' ? entry.after : entry.before;
  const to = dir === 'undo' ? entry.before : entry.after;
  const fromIds = new Set(from.map((c) => resolve(c.id)));
  const toIds = new Set(to.map((c) => resolve(c.id)));
  // Re-create first: a cue that cannot come back must not lose the cues that hold its words.
  const notRestored = await recreateMissing(cx, videoId, to, fromIds);
  if (notRestored > 0) {
    await reloadQuietly(videoId);
    say('wf_not_restored', { count: notRestored }, notRestored);
    return false;
  }
  let failed = false;
  for (const c of to) {
    const id = resolve(c.id);
    if (!fromIds.has(id)) continue;
    try {
      await saveCue(c, id);
    } catch (e) {
      console.warn('update_subtitle failed:', e);
      failed = true;
    }
  }
  if (failed) say('wf_change_not_saved');
  const gone = from.map((c) => resolve(c.id)).filter((id) => !toIds.has(id));
  if (gone.length) {
    try {
      await api.subtitles.deleteSubtitlesBatch({ subtitleIds: gone });
    } catch (e) {
      console.warn('delete_subtitles_batch failed:', e);
      say('wf_delete_not_saved');
    }
  }
  await reloadQuietly(videoId);
  return true;
}

// Makes `to` true where `from` stands. Answers false when nothing changed (the entry stays).
function applyEntry(cx: EditorContext, entry: UndoEntry, dir: Direction): Promise<boolean> {
  if (entry.kind === 'times') return applyTimes(cx, entry, dir);
  if (entry.kind === 'entity') return applyEntity(cx, entry, dir);
  return applyCues(cx, entry, dir);
}

// Undo and redo over the store's two stacks; an entry of another media is dropped.
function undoHistory(cx: EditorContext) {
  const { st } = cx;

  async function undo(): Promise<boolean> {
    const entry = st().popUndo() as UndoEntry | undefined;
    if (!entry) return false;
    if (entry.videoId !== st().videoId) return false;
    if (!(await applyEntry(cx, entry, 'undo'))) {
      st().pushUndoKeepRedo(entry);
      return false;
    }
    st().pushRedo(entry);
    return true;
  }

  async function redo(): Promise<boolean> {
    const entry = st().popRedo() as UndoEntry | undefined;
    if (!entry) return false;
    if (entry.videoId !== st().videoId) return false;
    if (!(await applyEntry(cx, entry, 'redo'))) {
      st().pushRedo(entry);
      return false;
    }
    st().pushUndoKeepRedo(entry);
    return true;
  }

  return { undo, redo };
}

export function createProEditor(deps: EditorDeps) {
  const cx = editorContext(deps);
  const { split, merge, duplicate, create, remove } = structureEdits(cx);
  const { setEntity } = speakerEdits(cx);
  const { nudge, editText, retimeMany } = timingEdits(cx);
  const { undo, redo } = undoHistory(cx);
  return { split, merge, duplicate, create, remove, setEntity, nudge, editText, retimeMany, undo, redo, reload: cx.reload };
}

export type ProEditor = ReturnType<typeof createProEditor>;
