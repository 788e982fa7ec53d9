// What the waveform panel's keys, buttons and dialogs do: each reads the panel's state as it is
// now (`latest`) and the store as it is now, changes the panel through its events, and saves
// through the professional editor, which keeps the undo history.
import { api } from '../../../api';
import { formatNumber } from '../../../i18n/format';
import { isMacPlatform } from '../../../keyboard/combo';
import { playheadOf } from '../../../store/playhead';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { parseTimeEntry } from '../clip';
import { runAction, seekTo, showHud, tr } from '../playback';
import type { PanelEvent, PanelState } from './waveformModel';
import { entityRef, type ProEditor } from './proEdits';
import { newCueSpan, nextSpeaker, searchStep, snapToSilence, stepMarker, type Lane, type ProCommand } from './proKeys';
import { autoFixOverlaps, autoTrim, cueIssues, msPerPeakOf, nudgeStep, toMs } from './rules';

const signed = (ms: number) => `${ms >= 0 ? '+' : '−'}${Math.abs(Math.round(ms))} ms`;
const undoKey = () => (isMacPlatform() ? '⌘Z' : 'Ctrl+Z');
const hud2 = (a: string, b: string, ms = 2200) => showHud(`${tr(a)} · ${tr(b)}`, ms);

export interface CommandDeps {
  model: ModelHandle<PanelState, PanelEvent>;
  editor: ProEditor;
  fps: number | null;
  // Puts the focus in the search field once it is drawn.
  focusSearch(): void;
}

// What every command reads: the store and the panel's state as they are now.
function contextOf({ model, fps }: CommandDeps) {
  const { dispatch, latest } = model;
  const st = () => appStore.getState();
  const selectedCues = () => {
    const ids = latest().selected;
    return st().subtitles.filter((c) => ids.includes(c.id));
  };
  const select = (ids: number[]) => dispatch({ type: 'select', ids });
  return {
    dispatch,
    latest,
    st,
    frameRate: fps ?? 30,
    mediaMs: () => {
      const d = st().duration;
      return Math.round((Number.isFinite(d) ? d : 0) * 1000) || st().waveformAudioMs;
    },
    playhead: () => playheadOf(st().videoEl, st().currentTime),
    selectedCues,
    // The selection, or else the line under the playhead.
    targetCues: () => {
      const sel = selectedCues();
      return sel.length ? sel : st().subtitles.filter((c) => c.id === st().activeSubtitleId);
    },
    select,
    focusCue: (c: Cue) => {
      select([c.id]);
      seekTo(c.start_time);
    },
  };
}

type Context = ReturnType<typeof contextOf>;

// The edits, each saved through the editor as one step of the undo history.
function editCommands(ctx: Context, editor: ProEditor) {
  const { dispatch, latest, st, selectedCues, targetCues, select, mediaMs } = ctx;
  const created = (c: Cue | null) => {
    if (!c) return;
    select([c.id]);
    dispatch({ type: 'startEdit', id: c.id, text: '' });
  };
  return {
    nudge(cmd: Extract<ProCommand, { kind: 'nudge' }>) {
      const sel = selectedCues();
      if (sel.length === 0) {
        // With no cue selected the keys step the picture: a frame, or ten.
        const el = st().videoEl;
        if (!el) return;
        el.pause();
        const frames = cmd.edge === 'end' ? 10 : 1;
        seekTo(playheadOf(el, st().currentTime) + (cmd.dir * frames) / ctx.frameRate);
        return;
      }
      const step = nudgeStep(ctx.frameRate, cmd.shift, cmd.alt);
      void editor.nudge(sel[0], cmd.edge, cmd.dir * step, mediaMs()).then((moved) => {
        if (moved == null) return;
        const text = tr(cmd.edge === 'start' ? 'pl_hud_cue_start' : 'pl_hud_cue_end', { delta: signed(moved) });
        showHud(`${text} · ${tr('pl_hud_undo_hint', { key: undoKey() })}`, 2200);
      });
    },
    // S starts a split of the selected cue; S again saves the cuts chosen with the scissors.
    split() {
      const open = latest().split;
      if (open) {
        const cue = st().subtitles.find((c) => c.id === open.cueId);
        const cuts = [...open.cuts];
        dispatch({ type: 'confirmSplit' });
        if (cue && cuts.length) void editor.split(cue, cuts).then(() => select([cue.id]));
        return;
      }
      const sel = selectedCues();
      if (sel.length === 0) return hud2('wf_no_selection', 'wf_no_selection_split');
      if (sel[0].text.split(/\s+/).filter(Boolean).length < 2) return hud2('wf_split_cant', 'wf_split_one_word');
      dispatch({ type: 'startSplit', cueId: sel[0].id });
      showHud(tr('wf_split_hint'), 2200);
    },
    merge() {
      const sel = selectedCues();
      if (sel.length >= 2) void editor.merge(sel).then((kept) => kept != null && select([kept]));
    },
    duplicate() {
      const sel = selectedCues();
      if (sel.length === 0) return showHud(tr('wf_no_selection'));
      void editor.duplicate(sel[0], 0).then((c) => c && select([c.id]));
    },
    // A new cue from the playhead, for the chosen lane's speaker in the multi view, else for the
    // speaker of the line before it.
    create() {
      const nowMs = Math.round(ctx.playhead() * 1000);
      const s = st();
      const span = newCueSpan(nowMs, s.subtitles, mediaMs());
      if (!span) return;
      const lane = latest().activeLane;
      let entity: string | null;
      if (s.waveformViewMode === 'multi' && lane) entity = lane;
      else {
        const before = [...s.subtitles].reverse().find((c) => c.start_time * 1000 <= nowMs);
        entity = before ? entityRef(before) : null;
      }
      void editor.create(span.startMs, span.endMs, entity).then(created);
    },
    // A cue drawn with Ctrl+drag on a lane, its edges moved to the silence nearby.
    drawCue(lane: Lane, aMs: number, bMs: number) {
      const s = st();
      const msPerPeak = msPerPeakOf(s.waveformSamplesPerPeak);
      const startMs = snapToSilence(aMs, s.waveformData, msPerPeak);
      const endMs = snapToSilence(bMs, s.waveformData, msPerPeak);
      if (endMs - startMs < 200) return;
      void editor.create(startMs, endMs, lane.key ? lane.key : null).then(created);
    },
    edit() {
      const sel = selectedCues();
      if (sel.length) dispatch({ type: 'startEdit', id: sel[0].id, text: sel[0].text });
    },
    saveEdit() {
      const e = latest().editing;
      const cue = e && st().subtitles.find((c) => c.id === e.id);
      dispatch({ type: 'endEdit' });
      if (e && cue) void editor.editText(cue, e.text);
    },
    askDelete() {
      const target = targetCues();
      if (target.length === 0) return;
      api.subtitles
        .countVocabCardsForSubtitles({ subtitleIds: target.map((c) => c.id) })
        .then((n) => dispatch({ type: 'askDelete', cues: target, cards: typeof n === 'number' ? n : 0 }))
        // Unknown card counts ask for the deletion with none named.
        .catch(() => dispatch({ type: 'askDelete', cues: target, cards: 0 }));
    },
    confirmDelete() {
      const c = latest().confirm;
      dispatch({ type: 'confirmDelete' });
      if (c) void editor.remove(c.cues).then((ok) => ok && select([]));
    },
    cycleSpeaker() {
      const target = targetCues();
      const entities = st().entities;
      if (target.length === 0 || entities.length === 0) return;
      const next = nextSpeaker(entityRef(target[0]), entities.map((x) => String(x.id)));
      void editor.setEntity(target, () => next);
    },
    // E then a digit (or `): the target cues take that speaker, or none.
    pickSpeaker(pick: { n: number } | { none: true }) {
      const s = st();
      const to = 'none' in pick ? null : s.entities[pick.n - 1] ? String(s.entities[pick.n - 1].id) : undefined;
      if (to !== undefined) void editor.setEntity(targetCues(), () => to);
    },
    autoFix() {
      const subs = st().subtitles;
      const byId = new Map(subs.map((c) => [c.id, c]));
      const changes = autoFixOverlaps(subs.map(toMs)).map((m) => ({ cue: byId.get(m.id)!, startMs: m.startMs, endMs: m.endMs }));
      if (changes.length === 0) return showHud(tr('wf_auto_fix_none'));
      void editor.retimeMany(changes).then((n) => n && showHud(tr('wf_auto_fix_done', { count: n })));
    },
    // Trims the silence around the selected cues, or around every cue when none is selected.
    trim() {
      const s = st();
      const sel = selectedCues();
      const msPerPeak = msPerPeakOf(s.waveformSamplesPerPeak);
      const changes: { cue: Cue; startMs: number; endMs: number }[] = [];
      let trimmedMs = 0;
      for (const c of sel.length ? sel : s.subtitles) {
        const before = toMs(c);
        const after = autoTrim(before, s.waveformData, msPerPeak);
        if (!after) continue;
        trimmedMs += before.endMs - before.startMs - (after.endMs - after.startMs);
        changes.push({ cue: c, startMs: after.startMs, endMs: after.endMs });
      }
      if (changes.length === 0) return s.notify(tr('wf_nothing_to_trim'), 'success');
      void editor.retimeMany(changes).then(
        (n) => n && s.notify(tr('wf_trimmed', { sec: formatNumber(st().uiLang, trimmedMs / 1000, 1), count: n }, n), 'success'),
      );
    },
    undo: () => void editor.undo().then((ok) => ok && showHud(tr('wf_undo'))),
    redo: () => void editor.redo().then((ok) => ok && showHud(tr('wf_redo'))),
  };
}

// The moves: to the next or previous cue, issue, marker or search match, and to a typed time.
function moveCommands(ctx: Context) {
  const { dispatch, latest, st, selectedCues, focusCue } = ctx;
  return {
    stepCue(dir: 1 | -1) {
      const sel = selectedCues();
      const cur = sel.length ? sel[sel.length - 1] : null;
      const now = ctx.playhead();
      const sorted = st().subtitles;
      const c =
        dir > 0
          ? sorted.find((x) => (cur ? x.start_time > cur.start_time : x.start_time > now + 0.001))
          : [...sorted].reverse().find((x) => (cur ? x.start_time < cur.start_time : x.start_time < now - 0.001));
      if (c) focusCue(c);
    },
    stepIssue(dir: 1 | -1) {
      const issues = cueIssues(st().subtitles, [], st().uiLang);
      if (issues.length === 0) return;
      const { issueAt } = dispatch({ type: 'stepIssue', dir, count: issues.length });
      const c = st().subtitles.find((x) => x.id === issues[issueAt].cueId);
      if (c) focusCue(c);
    },
    pickIssue(index: number, cue: Cue) {
      dispatch({ type: 'pickIssue', index });
      focusCue(cue);
    },
    markers(cmd: Extract<ProCommand, { kind: `marker-${string}` }>) {
      const nowMs = Math.round(ctx.playhead() * 1000);
      const list = latest().markers;
      if (cmd.kind === 'marker-add') {
        const next = dispatch({ type: 'addMarker', atMs: nowMs }).markers;
        if (next.length > list.length) showHud(tr('wf_marker_added', { n: next.indexOf(nowMs) + 1 }));
        return;
      }
      if (cmd.kind === 'marker-delete') {
        if (dispatch({ type: 'deleteMarker', atMs: nowMs }).markers.length < list.length) showHud(tr('wf_marker_deleted'));
        return;
      }
      if (list.length === 0) return hud2('wf_no_markers', 'wf_no_markers_hint', 1500);
      const m = cmd.kind === 'marker-jump' ? list[cmd.n - 1] : stepMarker(list, nowMs, cmd.kind === 'marker-next' ? 1 : -1);
      if (m != null) seekTo(m / 1000);
    },
    search(dir: 1 | -1) {
      const s = latest();
      const c = searchStep(st().subtitles, s.search ?? '', s.selected[0] ?? null, dir);
      if (c) focusCue(c);
      else showHud(tr('wf_search_none'));
    },
    submitGoto() {
      const ms = parseTimeEntry(latest().goto?.text ?? '');
      if (ms == null) return void dispatch({ type: 'rejectGoto' });
      seekTo(ms / 1000);
      dispatch({ type: 'closeGoto' });
    },
  };
}

export function createProCommands(deps: CommandDeps) {
  const ctx = contextOf(deps);
  const edits = editCommands(ctx, deps.editor);
  const moves = moveCommands(ctx);
  const { dispatch, latest } = ctx;

  // What a key press or a button does in Pro Mode.
  function run(cmd: ProCommand, e?: KeyboardEvent) {
    switch (cmd.kind) {
      case 'nudge':
        return edits.nudge(cmd);
      case 'split':
      case 'merge':
      case 'duplicate':
      case 'create':
      case 'edit':
      case 'undo':
      case 'redo':
        return edits[cmd.kind]();
      case 'delete':
        return edits.askDelete();
      case 'cycle-speaker':
        return edits.cycleSpeaker();
      case 'next-cue':
      case 'prev-cue':
        return moves.stepCue(cmd.kind === 'next-cue' ? 1 : -1);
      case 'next-issue':
      case 'prev-issue':
        return moves.stepIssue(cmd.kind === 'next-issue' ? 1 : -1);
      case 'marker-add':
      case 'marker-delete':
      case 'marker-prev':
      case 'marker-next':
      case 'marker-jump':
        return moves.markers(cmd);
      case 'entity-arm':
        // The speaker's number comes with the next key; see `usePanelKeys`.
        return;
      case 'search':
        dispatch({ type: 'openSearch' });
        deps.focusSearch();
        return;
      case 'sheet':
        dispatch({ type: 'toggleSheet' });
        return;
      case 'goto':
        dispatch({ type: 'openGoto' });
        return;
      case 'loop-hint':
        return hud2('wf_loop_hint', 'wf_loop_hint_keys');
      case 'loop-in':
      case 'loop-out':
        runAction(`player.${cmd.kind}`, ctx.frameRate);
        return;
      case 'escape': {
        const before = latest();
        if (dispatch({ type: 'escape' }) !== before) e?.preventDefault();
        return;
      }
    }
  }

  const { drawCue, saveEdit, confirmDelete, pickSpeaker, autoFix, trim } = edits;
  const { pickIssue, search, submitGoto } = moves;
  return { run, drawCue, saveEdit, confirmDelete, pickSpeaker, autoFix, trim, pickIssue, search, submitGoto };
}

export type ProCommands = ReturnType<typeof createProCommands>;
