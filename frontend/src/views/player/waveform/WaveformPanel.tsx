// The waveform panel: the peaks around the playhead at the chosen zoom with the pitch,
// spectrogram and beat grid layers, the cue lanes, and in Pro Mode the editing keys, the Issues
// list, the selection statistics and the edit tools.
import { useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../../../bridge/invoke';
import { focusedControlKeeps, isMacPlatform } from '../../../keyboard/combo';
import { formatNumber } from '../../../i18n/format';
import { usePlural, useT } from '../../../i18n/useT';
import { Modal } from '../../../app/Modal';
import { appStore, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import type { Cue } from '../../../store/types';
import { playheadOf } from '../../../shared/playhead';
import { useWindowKeys } from '../../../keyboard/useWindowKeys';
import { runAction, seekTo, showHud, tr } from '../playback';
import { MultiLane } from './MultiLane';
import { createZoomLoader, decodePitch, decodeSpectrogram, type PitchContour, type Spectrogram } from './payloads';
import { createProEditor, entityRef } from './proEdits';
import {
  addMarker,
  buildLanes,
  deleteMarker,
  entityPick,
  newCueSpan,
  nextSpeaker,
  proCommand,
  rangeSelection,
  searchStep,
  selectionStats,
  snapToSilence,
  stepMarker,
  type Lane,
  type ProCommand,
} from './proKeys';
import { firstSheetShow, ProShortcutSheet } from './ProShortcutSheet';
import { parseTimeEntry } from '../clip';
import { autoFixOverlaps, autoTrim, cueIssues, nudgeStep, PX_PER_SEC_AT_1, toMs, ZOOM_LEVELS } from './rules';
import { buildScene, cyclePreset, nextGridStep, paint2d, readPreset } from './waveformDraw';
import { createGlRenderer, type GlRenderer } from './waveformGl';
import { api } from '../../../api';
import './messages';
import '../clip';

const HEIGHT = 120;

const signed = (ms: number) => `${ms >= 0 ? '+' : '−'}${Math.abs(Math.round(ms))} ms`;
const undoKey = () => (isMacPlatform() ? '⌘Z' : 'Ctrl+Z');
const say = (key: string, vars?: Record<string, string | number>) => appStore.getState().notify(tr(key, vars));
const hud2 = (a: string, b: string, ms = 2200) => showHud(`${tr(a)} · ${tr(b)}`, ms);

type Layer<T> = { on: boolean; data: T | null; error: string | null };

let historyVideo: number | null = null;

export function WaveformPanel({ fps }: { fps: number | null }) {
  const tt = useT();
  const counted = usePlural();
  const lang = useApp((s) => s.uiLang);
  const peaks = useApp((s) => s.waveformData);
  const spp = useApp((s) => s.waveformSamplesPerPeak);
  const audioMs = useApp((s) => s.waveformAudioMs);
  const loading = useApp((s) => s.waveformLoading);
  const error = useApp((s) => s.waveformError);
  const cues = useApp((s) => s.subtitles);
  const entities = useApp((s) => s.entities);
  const t = useApp((s) => s.currentTime);
  const pro = useApp((s) => s.waveformProMode);
  const videoId = useApp((s) => s.videoId);
  const viewMode = useApp((s) => s.waveformViewMode);
  const canUndo = useApp((s) => s.undoStack.length > 0);
  const canRedo = useApp((s) => s.redoStack.length > 0);
  const [zoom, setZoom] = useState(1);
  const [selected, setSelected] = useState<number[]>([]);
  const [anchor, setAnchor] = useState<number | null>(null);
  const [width, setWidth] = useState(800);
  const [renderer, setRenderer] = useState<'webgl' | '2d'>('2d');
  const [pitch, setPitch] = useState<Layer<PitchContour>>({ on: false, data: null, error: null });
  const [spec, setSpec] = useState<Layer<Spectrogram>>({ on: false, data: null, error: null });
  const [gridMs, setGridMs] = useState(0);
  const [preset, setPreset] = useState(() => readPreset(browserStorage()));
  const [markers, setMarkers] = useState<number[]>([]);
  const [split, setSplit] = useState<{ cueId: number; cuts: Set<number> } | null>(null);
  const [search, setSearch] = useState<string | null>(null);
  const [gotoText, setGotoText] = useState<string | null>(null);
  const [gotoError, setGotoError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: number; text: string } | null>(null);
  const [confirm, setConfirm] = useState<{ cues: Cue[]; cards: number } | null>(null);
  const [sheet, setSheet] = useState(false);
  const [activeLane, setActiveLane] = useState<string | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const glRef = useRef<GlRenderer | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const armedAt = useRef<number | null>(null);
  const issueAt = useRef(-1);
  const searchRef = useRef<HTMLInputElement | null>(null);

  const editor = useMemo(() => createProEditor({ invoke, store: appStore, say }), []);

  const loader = useMemo(
    () =>
      createZoomLoader({
        invoke,
        currentVideoId: () => appStore.getState().videoId,
        onPeaks: (_id, p) => {
          const s = appStore.getState();
          s.setWaveformFields({ waveformSamplesPerPeak: p.samplesPerPeak });
          s.setWaveformData(p.data);
        },
        onError: (e) => console.warn('get_waveform_zoom failed:', e),
      }),
    [],
  );
  useEffect(() => () => loader.cancel(), [loader]);

  // Another media: its own lanes choice, no layers, markers, selection or undo history.
  useEffect(() => {
    setPitch({ on: false, data: null, error: null });
    setSpec({ on: false, data: null, error: null });
    setMarkers([]);
    setSelected([]);
    setSplit(null);
    // The history belongs to one media: it survives closing the panel, not opening other media.
    if (historyVideo !== videoId) appStore.getState().clearUndoRedo();
    historyVideo = videoId;
    if (videoId == null) return;
    let live = true;
    api.media.getWaveformViewMode({ videoId })
      .then((m) => live && appStore.getState().setWaveformFields({ waveformViewMode: m === 'multi' ? 'multi' : 'single' }))
      .catch((e) => console.warn('get_waveform_view_mode failed:', e));
    return () => {
      live = false;
    };
  }, [videoId]);

  // The shortcut sheet shows by itself the first time Pro Mode is on.
  useEffect(() => {
    if (pro && firstSheetShow(browserStorage())) setSheet(true);
    if (!pro) {
      setSplit(null);
      setSheet(false);
    }
  }, [pro]);

  const changeZoom = (z: number) => {
    setZoom(z);
    const s = appStore.getState();
    if (s.videoId == null || !s.videoPath) return;
    loader.zoomed({ videoId: s.videoId, videoPath: s.videoPath, zoom: z, loadedSpp: s.waveformSamplesPerPeak, minSpp: s.waveformMinSamplesPerPeak });
  };

  useEffect(() => {
    const el = boxRef.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(200, Math.floor(el.clientWidth || 800)));
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, []);

  useEffect(() => {
    const c = canvasRef.current;
    if (!c) return;
    glRef.current = createGlRenderer(c);
    setRenderer(glRef.current ? 'webgl' : '2d');
  }, []);

  const pxPerSec = PX_PER_SEC_AT_1 * zoom;
  const span = width / pxPerSec;
  const fromSec = Math.max(0, t - span / 2);
  const msPerPeak = spp > 0 ? (spp * 1000) / 16000 : 0;
  const mediaMs = () => {
    const d = appStore.getState().duration;
    return Math.round((Number.isFinite(d) ? d : 0) * 1000) || appStore.getState().waveformAudioMs;
  };

  useEffect(() => {
    const c = canvasRef.current;
    if (!c) return;
    const scene = buildScene({
      view: { fromSec, pxPerSec, width, height: HEIGHT },
      peaks,
      msPerPeak,
      preset,
      gridMs,
      pitch: pitch.on ? pitch.data : null,
      spectrogram: spec.on ? spec.data : null,
    });
    if (glRef.current) glRef.current.paint(scene);
    else {
      const ctx = c.getContext('2d');
      if (ctx) paint2d(ctx, scene);
    }
  }, [peaks, msPerPeak, fromSec, pxPerSec, width, preset, gridMs, pitch, spec, renderer]);

  // A layer is fetched once per media when switched on; switching off clears a failure.
  const toggleLayer = <T,>(
    layer: Layer<T>,
    setLayer: (f: (l: Layer<T>) => Layer<T>) => void,
    fetch: (a: { videoId: number; videoPath: string }) => Promise<ArrayBuffer>,
    decode: (b: ArrayBuffer) => T,
  ) => {
    if (layer.on) {
      setLayer((l) => ({ ...l, on: false, error: null }));
      return;
    }
    setLayer((l) => ({ ...l, on: true, error: null }));
    const s = appStore.getState();
    const id = s.videoId;
    if (layer.data || id == null || !s.videoPath) return;
    fetch({ videoId: id, videoPath: s.videoPath })
      .then((buf) => {
        if (appStore.getState().videoId !== id) return;
        const data = decode(buf);
        setLayer((l) => ({ ...l, data, error: null }));
      })
      .catch((e) => {
        if (appStore.getState().videoId !== id) return;
        const error = String(e instanceof Error ? e.message : e);
        // A failure shows while the layer is on; switching it off clears it.
        setLayer((l) => (l.on ? { ...l, error } : l));
      });
  };

  const setViewMode = (mode: 'single' | 'multi') => {
    const id = appStore.getState().videoId;
    appStore.getState().setWaveformFields({ waveformViewMode: mode });
    if (id != null) api.media.setWaveformViewMode({ videoId: id, mode }).catch((e) => console.warn('set_waveform_view_mode failed:', e));
  };

  const lanes: Lane[] = useMemo(() => buildLanes(viewMode, cues, entities) ?? buildLanes('single', cues, [])!, [viewMode, cues, entities]);
  const noSpeakers = viewMode === 'multi' && entities.length === 0;
  const issues = useMemo(() => (pro ? cueIssues(cues, [], lang) : []), [pro, cues, lang]);
  const selectedCues = useMemo(() => cues.filter((c) => selected.includes(c.id)), [cues, selected]);
  const stats = pro ? selectionStats(selectedCues, cues) : null;

  const select = (ids: number[]) => {
    setSelected(ids);
    setAnchor(ids.length ? ids[ids.length - 1] : null);
  };
  const focusCue = (c: Cue) => {
    select([c.id]);
    seekTo(c.start_time);
  };

  const onCueClick = (c: Cue, m: { ctrl: boolean; shift: boolean }) => {
    if (m.shift && anchor != null) {
      setSelected(rangeSelection(cues, anchor, c.id));
      return;
    }
    if (m.ctrl) {
      setSelected(selected.includes(c.id) ? selected.filter((x) => x !== c.id) : [...selected, c.id]);
      setAnchor(c.id);
      return;
    }
    if (selected.length === 1 && selected[0] === c.id) select([]);
    else select([c.id]);
  };

  // What a key press or a button does in Pro Mode.
  const runRef = useRef<(cmd: ProCommand, e?: KeyboardEvent) => void>(() => {});
  runRef.current = (cmd, e) => {
    const s = appStore.getState();
    const now = playheadOf(s.videoEl, s.currentTime);
    const nowMs = Math.round(now * 1000);
    const sel = s.subtitles.filter((c) => selected.includes(c.id));
    const target = sel.length ? sel : s.subtitles.filter((c) => c.id === s.activeSubtitleId);
    const sorted = s.subtitles;
    switch (cmd.kind) {
      case 'nudge': {
        const frameRate = fps ?? 30;
        if (sel.length === 0) {
          const el = s.videoEl;
          if (!el) return;
          el.pause();
          const frames = cmd.edge === 'end' ? 10 : 1;
          seekTo(playheadOf(el, s.currentTime) + (cmd.dir * frames) / frameRate);
          return;
        }
        const step = nudgeStep(frameRate, cmd.shift, cmd.alt);
        void editor.nudge(sel[0], cmd.edge, cmd.dir * step, mediaMs()).then((moved) => {
          if (moved == null) return;
          const text = tr(cmd.edge === 'start' ? 'pl_hud_cue_start' : 'pl_hud_cue_end', { delta: signed(moved) });
          showHud(`${text} · ${tr('pl_hud_undo_hint', { key: undoKey() })}`, 2200);
        });
        return;
      }
      case 'split': {
        if (split) {
          const cue = s.subtitles.find((c) => c.id === split.cueId);
          const cuts = [...split.cuts];
          setSplit(null);
          if (cue && cuts.length) void editor.split(cue, cuts).then(() => select([cue.id]));
          return;
        }
        if (sel.length === 0) return hud2('wf_no_selection', 'wf_no_selection_split');
        if (sel[0].text.split(/\s+/).filter(Boolean).length < 2) return hud2('wf_split_cant', 'wf_split_one_word');
        setSplit({ cueId: sel[0].id, cuts: new Set() });
        showHud(tr('wf_split_hint'), 2200);
        return;
      }
      case 'merge':
        if (sel.length < 2) return;
        void editor.merge(sel).then((kept) => kept != null && select([kept]));
        return;
      case 'duplicate':
        if (sel.length === 0) return showHud(tr('wf_no_selection'));
        void editor.duplicate(sel[0], 0).then((c) => c && select([c.id]));
        return;
      case 'create': {
        const spanMs = newCueSpan(nowMs, s.subtitles, mediaMs());
        if (!spanMs) return;
        let entity: string | null = null;
        if (viewMode === 'multi' && activeLane) entity = activeLane;
        else {
          const before = [...s.subtitles].reverse().find((c) => c.start_time * 1000 <= nowMs);
          entity = before ? entityRef(before) : null;
        }
        void editor.create(spanMs.startMs, spanMs.endMs, entity).then((c) => {
          if (!c) return;
          select([c.id]);
          setEditing({ id: c.id, text: '' });
        });
        return;
      }
      case 'edit':
        if (sel.length === 0) return;
        setEditing({ id: sel[0].id, text: sel[0].text });
        return;
      case 'delete': {
        if (target.length === 0) return;
        api.subtitles.countVocabCardsForSubtitles({ subtitleIds: target.map((c) => c.id) })
          .then((n) => setConfirm({ cues: target, cards: typeof n === 'number' ? n : 0 }))
          // Unknown card counts ask for the deletion with none named.
          .catch(() => setConfirm({ cues: target, cards: 0 }));
        return;
      }
      case 'cycle-speaker': {
        if (target.length === 0 || s.entities.length === 0) return;
        const next = nextSpeaker(entityRef(target[0]), s.entities.map((x) => String(x.id)));
        void editor.setEntity(target, () => next);
        return;
      }
      case 'next-cue':
      case 'prev-cue': {
        const cur = sel.length ? sel[sel.length - 1] : null;
        const c =
          cmd.kind === 'next-cue'
            ? sorted.find((x) => (cur ? x.start_time > cur.start_time : x.start_time > now + 0.001))
            : [...sorted].reverse().find((x) => (cur ? x.start_time < cur.start_time : x.start_time < now - 0.001));
        if (c) focusCue(c);
        return;
      }
      case 'next-issue':
      case 'prev-issue': {
        if (issues.length === 0) return;
        const n = issues.length;
        issueAt.current = cmd.kind === 'next-issue' ? (issueAt.current + 1) % n : (issueAt.current - 1 + n) % n;
        const c = s.subtitles.find((x) => x.id === issues[issueAt.current].cueId);
        if (c) focusCue(c);
        return;
      }
      case 'marker-add': {
        const next = addMarker(markers, nowMs);
        setMarkers(next);
        if (next.length > markers.length) showHud(tr('wf_marker_added', { n: next.indexOf(Math.round(nowMs)) + 1 }));
        return;
      }
      case 'marker-delete': {
        const next = deleteMarker(markers, nowMs);
        if (next.length < markers.length) showHud(tr('wf_marker_deleted'));
        setMarkers(next);
        return;
      }
      case 'marker-prev':
      case 'marker-next': {
        if (markers.length === 0) return hud2('wf_no_markers', 'wf_no_markers_hint', 1500);
        const m = stepMarker(markers, nowMs, cmd.kind === 'marker-next' ? 1 : -1);
        if (m != null) seekTo(m / 1000);
        return;
      }
      case 'marker-jump': {
        if (markers.length === 0) return hud2('wf_no_markers', 'wf_no_markers_hint', 1500);
        const m = markers[cmd.n - 1];
        if (m != null) seekTo(m / 1000);
        return;
      }
      case 'entity-arm':
        armedAt.current = Date.now();
        return;
      case 'search':
        setSearch(search ?? '');
        setTimeout(() => searchRef.current?.focus(), 0);
        return;
      case 'sheet':
        setSheet(!sheet);
        return;
      case 'goto':
        setGotoText('');
        setGotoError(null);
        return;
      case 'loop-hint':
        return hud2('wf_loop_hint', 'wf_loop_hint_keys');
      case 'loop-in':
        runAction('player.loop-in', fps ?? 30);
        return;
      case 'loop-out':
        runAction('player.loop-out', fps ?? 30);
        return;
      case 'undo':
        void editor.undo().then((ok) => ok && showHud(tr('wf_undo')));
        return;
      case 'redo':
        void editor.redo().then((ok) => ok && showHud(tr('wf_redo')));
        return;
      case 'escape':
        if (split) setSplit(null);
        else if (selected.length) select([]);
        else return;
        e?.preventDefault();
        return;
    }
  };

  useWindowKeys({
    keydown: (e) => {
      if (!pro || e.defaultPrevented || e.isComposing || focusedControlKeeps(e)) return;
      if (document.querySelector('.modal')) return;
      if (armedAt.current != null) {
        const pick = entityPick(armedAt.current, Date.now(), e.key);
        armedAt.current = null;
        if (pick) {
          e.preventDefault();
          const s = appStore.getState();
          const target = s.subtitles.filter((c) => selected.includes(c.id));
          const list = target.length ? target : s.subtitles.filter((c) => c.id === s.activeSubtitleId);
          const to = 'none' in pick ? null : s.entities[pick.n - 1] ? String(s.entities[pick.n - 1].id) : undefined;
          if (to !== undefined) void editor.setEntity(list, () => to);
          return;
        }
      }
      const cmd = proCommand(e);
      if (!cmd) return;
      if (cmd.kind === 'escape') {
        runRef.current(cmd, e);
        return;
      }
      // Enter on a focused button presses it; Tab moves the focus when there is nothing to cycle.
      if (cmd.kind === 'edit' && e.key === 'Enter' && (e.target as HTMLElement | null)?.tagName === 'BUTTON') return;
      if (cmd.kind === 'cycle-speaker') {
        const s = appStore.getState();
        if (s.entities.length === 0 || (selected.length === 0 && s.activeSubtitleId == null)) return;
      }
      e.preventDefault();
      runRef.current(cmd, e);
    },
  });

  const autoFix = () => {
    const s = appStore.getState();
    const byId = new Map(s.subtitles.map((c) => [c.id, c]));
    const changes = autoFixOverlaps(s.subtitles.map(toMs)).map((m) => ({ cue: byId.get(m.id)!, startMs: m.startMs, endMs: m.endMs }));
    if (changes.length === 0) return showHud(tr('wf_auto_fix_none'));
    void editor.retimeMany(changes).then((n) => n && showHud(tr('wf_auto_fix_done', { count: n })));
  };

  const trim = () => {
    const s = appStore.getState();
    const list = selectedCues.length ? selectedCues : s.subtitles;
    const changes: { cue: Cue; startMs: number; endMs: number }[] = [];
    let trimmedMs = 0;
    for (const c of list) {
      const before = toMs(c);
      const after = autoTrim(before, s.waveformData, msPerPeak);
      if (!after) continue;
      trimmedMs += before.endMs - before.startMs - (after.endMs - after.startMs);
      changes.push({ cue: c, startMs: after.startMs, endMs: after.endMs });
    }
    if (changes.length === 0) return s.notify(tr('wf_nothing_to_trim'), 'success');
    void editor.retimeMany(changes).then((n) => n && s.notify(tr('wf_trimmed', { sec: formatNumber(appStore.getState().uiLang, trimmedMs / 1000, 1), count: n }), 'success'));
  };

  const runSearch = (dir: 1 | -1) => {
    const c = searchStep(cues, search ?? '', selected[0] ?? null, dir);
    if (c) focusCue(c);
    else showHud(tr('wf_search_none'));
  };

  const onDraw = (lane: Lane, aMs: number, bMs: number) => {
    const startMs = snapToSilence(aMs, peaks, msPerPeak);
    const endMs = snapToSilence(bMs, peaks, msPerPeak);
    const entity = lane.key ? lane.key : null;
    if (endMs - startMs < 200) return;
    void editor.create(startMs, endMs, entity).then((c) => {
      if (!c) return;
      select([c.id]);
      setEditing({ id: c.id, text: '' });
    });
  };

  const editingCue = editing ? cues.find((c) => c.id === editing.id) : null;

  return (
    <div className="waveform-panel" data-testid="waveform-panel" ref={boxRef} style={{ marginTop: '0.5em' }}>
      <div className="waveform-toolbar" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.4em', alignItems: 'center' }}>
        <span>{tt('pl_zoom')}</span>
        {ZOOM_LEVELS.map((z) => (
          <button key={z} type="button" data-testid={`wf-zoom-${z}`} aria-pressed={zoom === z} onClick={() => changeZoom(z)}>
            {z}×
          </button>
        ))}
        <label>
          <input
            type="checkbox"
            data-testid="wf-pro-mode"
            checked={pro}
            onChange={() => appStore.getState().setWaveformFields({ waveformProMode: !pro })}
          />
          {tt('pl_pro_mode')}
        </label>
        <button type="button" data-testid="wf-layer-pitch" aria-pressed={pitch.on} title={tt('wf_pitch_title')} onClick={() => toggleLayer(pitch, setPitch, api.media.getPitchContour, decodePitch)}>
          {tt('wf_pitch')}
        </button>
        <button type="button" data-testid="wf-layer-spec" aria-pressed={spec.on} title={tt('wf_spec_title')} onClick={() => toggleLayer(spec, setSpec, api.media.getSpectrogram, decodeSpectrogram)}>
          {tt('wf_spec')}
        </button>
        <button type="button" data-testid="wf-grid" onClick={() => setGridMs(nextGridStep(gridMs))}>
          {tt('wf_grid')}: {gridMs ? tt('wf_grid_ms', { ms: gridMs }) : tt('wf_grid_off')}
        </button>
        <button type="button" data-testid="wf-preset" data-preset={preset.id} onClick={() => setPreset(cyclePreset(browserStorage(), preset))}>
          {tt(preset.labelKey)}
        </button>
        <span role="group" style={{ display: 'inline-flex', gap: 2 }}>
          <button type="button" data-testid="wf-lanes-single" aria-pressed={viewMode !== 'multi'} onClick={() => setViewMode('single')}>
            {tt('wf_lanes_single')}
          </button>
          <button type="button" data-testid="wf-lanes-multi" aria-pressed={viewMode === 'multi'} onClick={() => setViewMode('multi')}>
            {tt('wf_lanes_multi')}
          </button>
        </span>
        <span className="muted" data-testid="wf-fps">
          {tt('wf_fps', { fps: fps ?? tt('wf_fps_default') })}
        </span>
      </div>
      {loading && <p className="muted">{tt('pl_waveform_loading')}</p>}
      {error && <p className="error">{tt('pl_waveform_failed', { error })}</p>}
      {[
        [pitch, 'wf_pitch_failed', 'pitch'] as const,
        [spec, 'wf_spec_failed', 'spec'] as const,
      ].map(([l, key, id]) =>
        l.on && l.error ? (
          <p key={id} className="error" data-testid={`wf-layer-error-${id}`}>
            {tt(key, { error: l.error })}
            <br />
            {tt('wf_layer_retry')}
          </p>
        ) : null,
      )}
      {noSpeakers && (
        <p className="muted" data-testid="wf-lanes-none">
          {tt('wf_lanes_none')}
        </p>
      )}
      {pro && sheet && <ProShortcutSheet onClose={() => setSheet(false)} />}
      <div style={{ position: 'relative' }}>
        <canvas
          ref={canvasRef}
          data-testid="wf-canvas"
          data-peaks={peaks.length / 2}
          data-audio-ms={audioMs}
          data-renderer={renderer}
          data-pitch-frames={pitch.on && pitch.data ? pitch.data.values.length : 0}
          data-spec-frames={spec.on && spec.data ? spec.data.frames : 0}
          width={width}
          height={HEIGHT}
          style={{ width: '100%', height: HEIGHT, display: 'block', cursor: 'pointer' }}
          onClick={(e) => {
            const r = (e.target as HTMLCanvasElement).getBoundingClientRect();
            seekTo(fromSec + ((e.clientX - r.left) / r.width) * span);
          }}
        />
        <div
          className="wf-playhead"
          style={{ position: 'absolute', top: 0, height: HEIGHT, width: 1, background: '#ff5a5a', left: `${((t - fromSec) / span) * 100}%`, pointerEvents: 'none' }}
        />
        {markers.map((m, i) =>
          m / 1000 >= fromSec && m / 1000 <= fromSec + span ? (
            <div
              key={m}
              data-testid={`wf-marker-${i + 1}`}
              title={tt('wf_marker', { n: i + 1 })}
              style={{ position: 'absolute', top: 0, height: HEIGHT, width: 2, background: '#4ade80', left: `${((m / 1000 - fromSec) / span) * 100}%`, pointerEvents: 'none' }}
            />
          ) : null,
        )}
      </div>
      <MultiLane
        lanes={lanes}
        fromSec={fromSec}
        span={span}
        selected={selected}
        activeLane={activeLane}
        pro={pro}
        splitCueId={split?.cueId ?? null}
        cuts={split?.cuts ?? new Set()}
        onCueClick={onCueClick}
        onLaneClick={setActiveLane}
        onToggleCut={(k) => {
          if (!split) return;
          const cuts = new Set(split.cuts);
          if (cuts.has(k)) cuts.delete(k);
          else cuts.add(k);
          setSplit({ ...split, cuts });
        }}
        onDraw={onDraw}
      />
      {pro && editingCue && editing && (
        <input
          autoFocus
          data-testid="wf-edit-text"
          aria-label={tt('wf_edit_text')}
          value={editing.text}
          style={{ width: '100%', marginTop: 4 }}
          onChange={(e) => setEditing({ ...editing, text: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void editor.editText(editingCue, editing.text);
              setEditing(null);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              e.stopPropagation();
              setEditing(null);
            }
          }}
          onBlur={() => setEditing(null)}
        />
      )}
      {pro && search != null && (
        <div style={{ display: 'flex', gap: 4, marginTop: 4 }}>
          <input
            ref={searchRef}
            data-testid="wf-search"
            aria-label={tt('wf_search')}
            placeholder={tt('wf_search')}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                runSearch(e.shiftKey ? -1 : 1);
              } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'n') {
                e.preventDefault();
                runSearch(1);
              } else if (e.key === 'Escape') {
                e.preventDefault();
                e.stopPropagation();
                setSearch(null);
              }
            }}
          />
        </div>
      )}
      {pro && (
        <div className="wf-pro-tools" style={{ display: 'flex', flexWrap: 'wrap', gap: '0.4em', marginTop: 4, alignItems: 'center' }}>
          <button type="button" data-testid="wf-undo" disabled={!canUndo} onClick={() => runRef.current({ kind: 'undo' })}>
            {tt('wf_undo')}
          </button>
          <button type="button" data-testid="wf-redo" disabled={!canRedo} onClick={() => runRef.current({ kind: 'redo' })}>
            {tt('wf_redo')}
          </button>
          <button type="button" data-testid="wf-auto-fix" onClick={autoFix}>
            {tt('wf_auto_fix')}
          </button>
          <button type="button" data-testid="wf-trim" onClick={trim}>
            {tt('wf_trim')}
          </button>
          <span className="muted" data-testid="wf-stats">
            {stats
              ? `${tt('wf_stats', { count: stats.count, total: formatNumber(lang, stats.totalMs / 1000, 2), wpm: stats.wpm })}${
                  stats.count === 1
                    ? ` · ${tt('wf_stats_gaps', {
                        prev: stats.gapPrevMs == null ? tt('wf_stats_none') : `${stats.gapPrevMs} ms`,
                        next: stats.gapNextMs == null ? tt('wf_stats_none') : `${stats.gapNextMs} ms`,
                      })}`
                    : ''
                }`
              : ''}
          </span>
        </div>
      )}
      {pro && (
        <div className="wf-issues" data-testid="wf-issues">
          <h3>{tt('wf_issues')}</h3>
          {issues.length === 0 ? (
            <p className="muted">{tt('wf_no_issues')}</p>
          ) : (
            <ul>
              {issues.map((is, k) => (
                <li key={k} data-testid={`wf-issue-${is.cueId}`}>
                  <button
                    type="button"
                    onClick={() => {
                      const c = cues.find((x) => x.id === is.cueId);
                      if (c) {
                        issueAt.current = k;
                        focusCue(c);
                      }
                    }}
                  >
                    {tt(is.key, is.vars as Record<string, string | number>)}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {gotoText != null && (
        <Modal label={tt('wf_goto')} testId="wf-goto" onClose={() => setGotoText(null)}>
          <form
            onSubmit={(e) => {
              e.preventDefault();
              const ms = parseTimeEntry(gotoText);
              if (ms == null) return setGotoError(tt('clip_err_format'));
              seekTo(ms / 1000);
              setGotoText(null);
            }}
          >
            <h2>{tt('wf_goto')}</h2>
            <input data-testid="wf-goto-input" value={gotoText} onChange={(e) => setGotoText(e.target.value)} />
            <button type="submit">{tt('wf_goto_go')}</button>
            {gotoError && (
              <p className="error" role="alert">
                {gotoError}
              </p>
            )}
          </form>
        </Modal>
      )}
      {confirm && (
        <Modal label={tt('wf_delete')} testId="wf-delete-confirm" onClose={() => setConfirm(null)}>
          <p>{counted('wf_delete_many', confirm.cues.length, { count: confirm.cues.length })}</p>
          {confirm.cards > 0 && <p>{tt('wf_delete_cards', { n: confirm.cards })}</p>}
          <button
            type="button"
            data-testid="wf-delete-yes"
            onClick={() => {
              const list = confirm.cues;
              setConfirm(null);
              void editor.remove(list).then((ok) => ok && select([]));
            }}
          >
            {tt('wf_delete')}
          </button>
          <button type="button" onClick={() => setConfirm(null)}>
            {tt('wf_cancel')}
          </button>
        </Modal>
      )}
    </div>
  );
}
