// The waveform panel: the peaks around the playhead at the chosen zoom with the pitch,
// spectrogram and beat grid layers, the cue lanes, and in Pro Mode the editing keys, the Issues
// list, the selection statistics and the edit tools. Its state is the panel's model
// (`waveformModel`); what its keys and buttons do is `proCommands`; this draws them.
import { useMemo, useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { invoke } from '../../../bridge/invoke';
import { useT } from '../../../i18n/useT';
import { useModel } from '../../../shared/useModel';
import { appStore, useApp } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { seekTo, tr } from '../playback';
import { MultiLane } from './MultiLane';
import { DeleteDialog, EditField, GotoDialog, HEIGHT, IssueList, LayerErrors, Overlay, ProTools, SearchField, Toolbar } from './PanelParts';
import { initialPanel, panelReducer } from './waveformModel';
import { createProCommands } from './proCommands';
import { createProEditor } from './proEdits';
import { buildLanes, selectionStats, type Lane } from './proKeys';
import { ProShortcutSheet } from './ProShortcutSheet';
import { cueIssues, msPerPeakOf, viewWindow } from './rules';
import { useFocusLater } from './useFocusLater';
import { usePanelKeys } from './usePanelKeys';
import { useProMode } from './useProMode';
import { toggleLayer } from './layers';
import { chooseViewMode, useMediaSwitch } from './useMediaSwitch';
import { useZoom } from './useZoom';
import { usePanelWidth } from './usePanelWidth';
import { useWaveformCanvas } from './useWaveformCanvas';
import { cyclePreset, readPreset } from './waveformDraw';
import './messages';

const say = (key: string, vars?: Record<string, string | number>, count?: number) => appStore.getState().notify(tr(key, vars, count));
const noCuts: ReadonlySet<number> = new Set();

// What the panel reads of the store; the playhead apart, as it moves every frame.
const usePanelStore = () =>
  useApp(
    useShallow((s) => ({
      lang: s.uiLang,
      peaks: s.waveformData,
      spp: s.waveformSamplesPerPeak,
      audioMs: s.waveformAudioMs,
      loading: s.waveformLoading,
      error: s.waveformError,
      cues: s.subtitles,
      entities: s.entities,
      pro: s.waveformProMode,
      videoId: s.videoId,
      viewMode: s.waveformViewMode,
      canUndo: s.undoStack.length > 0,
      canRedo: s.redoStack.length > 0,
    })),
  );

export function WaveformPanel({ fps }: { fps: number | null }) {
  const tt = useT();
  const { lang, peaks, spp, audioMs, loading, error, cues, entities, pro, videoId, viewMode, canUndo, canRedo } = usePanelStore();
  const t = useApp((s) => s.currentTime);
  const { state, dispatch, latest, handle: model } = useModel(panelReducer, () => initialPanel(readPreset(browserStorage())));
  const { selected, split, layers } = state;

  const box = useRef<HTMLDivElement | null>(null);
  const width = usePanelWidth(box);
  const searchField = useFocusLater<HTMLInputElement>();
  const editor = useMemo(() => createProEditor({ invoke, store: appStore, say }), []);
  const commands = useMemo(
    () => createProCommands({ model, editor, fps, focusSearch: searchField.focus }),
    [model, editor, fps, searchField.focus],
  );
  usePanelKeys(commands, latest);
  useProMode(pro, dispatch);
  useMediaSwitch(videoId, model);
  const zoomTo = useZoom(model);

  const { fromSec, span, pxPerSec } = viewWindow(t, state.zoom, width);
  const { canvasRef, renderer } = useWaveformCanvas({
    view: { fromSec, pxPerSec, width, height: HEIGHT },
    peaks,
    msPerPeak: msPerPeakOf(spp),
    preset: state.preset,
    gridMs: state.gridMs,
    pitch: layers.pitch.on ? layers.pitch.data : null,
    spectrogram: layers.spec.on ? layers.spec.data : null,
  });

  const lanes: Lane[] = useMemo(() => buildLanes(viewMode, cues, entities) ?? buildLanes('single', cues, [])!, [viewMode, cues, entities]);
  const issues = useMemo(() => (pro ? cueIssues(cues, [], lang) : []), [pro, cues, lang]);
  const stats = useMemo(() => (pro ? selectionStats(cues.filter((c) => selected.includes(c.id)), cues) : null), [pro, cues, selected]);
  const editingCue = state.editing ? cues.find((c) => c.id === state.editing?.id) : null;

  return (
    <div className="waveform-panel" data-testid="waveform-panel" ref={box} style={{ marginTop: '0.5em' }}>
      <Toolbar
        state={state}
        pro={pro}
        viewMode={viewMode}
        fps={fps}
        onZoom={zoomTo}
        onPro={() => appStore.getState().setWaveformFields({ waveformProMode: !pro })}
        onLayer={(name) => toggleLayer(model, name)}
        onPreset={() => dispatch({ type: 'choosePreset', preset: cyclePreset(browserStorage(), latest().preset) })}
        onViewMode={chooseViewMode}
        dispatch={dispatch}
      />
      {loading && <p className="muted">{tt('pl_waveform_loading')}</p>}
      {error && <p className="error">{tt('pl_waveform_failed', { error })}</p>}
      <LayerErrors layers={layers} />
      {viewMode === 'multi' && entities.length === 0 && (
        <p className="muted" data-testid="wf-lanes-none">
          {tt('wf_lanes_none')}
        </p>
      )}
      {pro && state.sheet && <ProShortcutSheet onClose={() => dispatch({ type: 'closeSheet' })} />}
      <div style={{ position: 'relative' }}>
        <canvas
          ref={canvasRef}
          data-testid="wf-canvas"
          data-peaks={peaks.length / 2}
          data-audio-ms={audioMs}
          data-renderer={renderer}
          data-pitch-frames={layers.pitch.on && layers.pitch.data ? layers.pitch.data.values.length : 0}
          data-spec-frames={layers.spec.on && layers.spec.data ? layers.spec.data.frames : 0}
          width={width}
          height={HEIGHT}
          style={{ width: '100%', height: HEIGHT, display: 'block', cursor: 'pointer' }}
          onClick={(e) => {
            const r = (e.target as HTMLCanvasElement).getBoundingClientRect();
            seekTo(fromSec + ((e.clientX - r.left) / r.width) * span);
          }}
        />
        <Overlay playhead={t} markers={state.markers} fromSec={fromSec} span={span} />
      </div>
      <MultiLane
        lanes={lanes}
        fromSec={fromSec}
        span={span}
        selected={selected}
        activeLane={state.activeLane}
        pro={pro}
        splitCueId={split?.cueId ?? null}
        cuts={split?.cuts ?? noCuts}
        onCueClick={(c, m) => dispatch({ type: 'clickCue', id: c.id, ctrl: m.ctrl, shift: m.shift, cues })}
        onLaneClick={(key) => dispatch({ type: 'chooseLane', key })}
        onToggleCut={(word) => dispatch({ type: 'toggleCut', word })}
        onDraw={commands.drawCue}
      />
      {pro && editingCue && state.editing && <EditField text={state.editing.text} dispatch={dispatch} commands={commands} />}
      {pro && state.search != null && <SearchField text={state.search} inputRef={searchField.ref} dispatch={dispatch} commands={commands} />}
      {pro && <ProTools canUndo={canUndo} canRedo={canRedo} stats={stats} lang={lang} commands={commands} />}
      {pro && <IssueList issues={issues} cues={cues} commands={commands} />}
      {state.goto && <GotoDialog goto={state.goto} dispatch={dispatch} commands={commands} />}
      {state.confirm && <DeleteDialog confirm={state.confirm} dispatch={dispatch} commands={commands} />}
    </div>
  );
}
