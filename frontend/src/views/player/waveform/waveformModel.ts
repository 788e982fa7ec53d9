// The waveform panel's state as one record, and what each thing the learner does makes of it.
// What moves every frame (the playhead) and what the layout measures (the width, the renderer)
// stay out of it; so do the cues, the peaks and the undo history, which the store holds.
import type { Cue } from '../../../store/types';
import type { PitchContour, Spectrogram } from './payloads';
import { addMarker, deleteMarker, rangeSelection } from './proKeys';
import type { ColourPreset } from './waveformDraw';
import { nextGridStep } from './waveformDraw';
import { unless } from '../../../shared/reducer';

export interface Layer<T> {
  on: boolean;
  data: T | null;
  error: string | null;
}

export interface PanelState {
  zoom: number;
  selected: number[];
  // The cue a Shift-click extends the selection from.
  anchor: number | null;
  layers: { pitch: Layer<PitchContour>; spec: Layer<Spectrogram> };
  gridMs: number;
  preset: ColourPreset;
  // Whole milliseconds, sorted.
  markers: number[];
  // The cue being split and the word indices chosen as cuts.
  split: { cueId: number; cuts: ReadonlySet<number> } | null;
  // The search field's text while it is open.
  search: string | null;
  // The "Go to time" dialog while it is open; `rejected` once an entry could not be read.
  goto: { text: string; rejected: boolean } | null;
  editing: { id: number; text: string } | null;
  // The delete dialog: the cues to go and the word cards that name them.
  confirm: { cues: Cue[]; cards: number } | null;
  sheet: boolean;
  activeLane: string | null;
  // The issue the learner last stepped to or picked, -1 before any.
  issueAt: number;
}

export type LayerName = keyof PanelState['layers'];

export type PanelEvent =
  | { type: 'zoom'; zoom: number }
  | { type: 'select'; ids: number[] }
  | { type: 'clickCue'; id: number; ctrl: boolean; shift: boolean; cues: readonly Cue[] }
  | { type: 'chooseLane'; key: string | null }
  | { type: 'toggleLayer'; layer: LayerName }
  | { type: 'layerLoaded'; layer: 'pitch'; data: PitchContour }
  | { type: 'layerLoaded'; layer: 'spec'; data: Spectrogram }
  | { type: 'layerFailed'; layer: LayerName; error: string }
  | { type: 'cycleGrid' }
  | { type: 'choosePreset'; preset: ColourPreset }
  | { type: 'addMarker'; atMs: number }
  | { type: 'deleteMarker'; atMs: number }
  | { type: 'startSplit'; cueId: number }
  | { type: 'toggleCut'; word: number }
  | { type: 'confirmSplit' }
  | { type: 'cancelSplit' }
  | { type: 'startEdit'; id: number; text: string }
  | { type: 'typeEdit'; text: string }
  | { type: 'endEdit' }
  | { type: 'openSearch' }
  | { type: 'typeSearch'; text: string }
  | { type: 'closeSearch' }
  | { type: 'openGoto' }
  | { type: 'typeGoto'; text: string }
  | { type: 'rejectGoto' }
  | { type: 'closeGoto' }
  | { type: 'askDelete'; cues: Cue[]; cards: number }
  | { type: 'confirmDelete' }
  | { type: 'cancelDelete' }
  | { type: 'toggleSheet' }
  | { type: 'closeSheet' }
  | { type: 'stepIssue'; dir: 1 | -1; count: number }
  | { type: 'pickIssue'; index: number }
  | { type: 'escape' }
  | { type: 'proMode'; on: boolean; firstTime: boolean }
  | { type: 'mediaChanged' };

const offLayer = { on: false, data: null, error: null };

export function initialPanel(preset: ColourPreset): PanelState {
  return {
    zoom: 1,
    selected: [],
    anchor: null,
    layers: { pitch: offLayer, spec: offLayer },
    gridMs: 0,
    preset,
    markers: [],
    split: null,
    search: null,
    goto: null,
    editing: null,
    confirm: null,
    sheet: false,
    activeLane: null,
    issueAt: -1,
  };
}

const select = (s: PanelState, ids: number[]): PanelState => ({ ...s, selected: ids, anchor: ids.length ? ids[ids.length - 1] : null });

// A click on a cue: Shift extends from the anchor, Ctrl adds or takes away one, a plain click
// selects it alone, or lets go of it when it was the one selected.
function clickCue(s: PanelState, e: Extract<PanelEvent, { type: 'clickCue' }>): PanelState {
  if (e.shift && s.anchor != null) return { ...s, selected: rangeSelection(e.cues, s.anchor, e.id) };
  if (e.ctrl) {
    const selected = s.selected.includes(e.id) ? s.selected.filter((x) => x !== e.id) : [...s.selected, e.id];
    return { ...s, selected, anchor: e.id };
  }
  return select(s, s.selected.length === 1 && s.selected[0] === e.id ? [] : [e.id]);
}

function setLayer<K extends LayerName>(s: PanelState, name: K, f: (l: PanelState['layers'][K]) => PanelState['layers'][K]): PanelState {
  const before = s.layers[name];
  const after = f(before);
  return after === before ? s : { ...s, layers: { ...s.layers, [name]: after } };
}

export function panelReducer(s: PanelState, e: PanelEvent): PanelState {
  switch (e.type) {
    case 'zoom':
      return unless(s.zoom === e.zoom, s, () => ({ ...s, zoom: e.zoom }));
    case 'select':
      return select(s, e.ids);
    case 'clickCue':
      return clickCue(s, e);
    case 'chooseLane':
      return unless(s.activeLane === e.key, s, () => ({ ...s, activeLane: e.key }));
    // Switching a layer off clears its failure; the data stays for the media.
    case 'toggleLayer':
      return setLayer(s, e.layer, (l) => ({ ...l, on: !l.on, error: null }));
    case 'layerLoaded':
      return setLayer(s, e.layer, (l) => ({ ...l, data: e.data, error: null }) as typeof l);
    // A failure shows while the layer is on; one that comes after it was switched off is dropped.
    case 'layerFailed':
      return setLayer(s, e.layer, (l) => (l.on ? { ...l, error: e.error } : l));
    case 'cycleGrid':
      return { ...s, gridMs: nextGridStep(s.gridMs) };
    case 'choosePreset':
      return { ...s, preset: e.preset };
    case 'addMarker': {
      const markers = addMarker(s.markers, e.atMs);
      return unless(markers.length === s.markers.length, s, () => ({ ...s, markers }));
    }
    case 'deleteMarker': {
      const markers = deleteMarker(s.markers, e.atMs);
      return unless(markers.length === s.markers.length, s, () => ({ ...s, markers }));
    }
    case 'startSplit':
      return { ...s, split: { cueId: e.cueId, cuts: new Set() } };
    case 'toggleCut': {
      if (!s.split) return s;
      const cuts = new Set(s.split.cuts);
      if (cuts.has(e.word)) cuts.delete(e.word);
      else cuts.add(e.word);
      return { ...s, split: { ...s.split, cuts } };
    }
    case 'confirmSplit':
    case 'cancelSplit':
      return unless(s.split == null, s, () => ({ ...s, split: null }));
    case 'startEdit':
      return { ...s, editing: { id: e.id, text: e.text } };
    case 'typeEdit':
      return s.editing ? { ...s, editing: { ...s.editing, text: e.text } } : s;
    case 'endEdit':
      return unless(s.editing == null, s, () => ({ ...s, editing: null }));
    // Opening it again keeps what was typed.
    case 'openSearch':
      return unless(s.search != null, s, () => ({ ...s, search: '' }));
    case 'typeSearch':
      return { ...s, search: e.text };
    case 'closeSearch':
      return unless(s.search == null, s, () => ({ ...s, search: null }));
    case 'openGoto':
      return { ...s, goto: { text: '', rejected: false } };
    case 'typeGoto':
      return s.goto ? { ...s, goto: { ...s.goto, text: e.text } } : s;
    case 'rejectGoto':
      return s.goto ? { ...s, goto: { ...s.goto, rejected: true } } : s;
    case 'closeGoto':
      return unless(s.goto == null, s, () => ({ ...s, goto: null }));
    case 'askDelete':
      return { ...s, confirm: { cues: e.cues, cards: e.cards } };
    case 'confirmDelete':
    case 'cancelDelete':
      return unless(s.confirm == null, s, () => ({ ...s, confirm: null }));
    case 'toggleSheet':
      return { ...s, sheet: !s.sheet };
    case 'closeSheet':
      return unless(!s.sheet, s, () => ({ ...s, sheet: false }));
    case 'stepIssue':
      if (e.count === 0) return s;
      return { ...s, issueAt: e.dir > 0 ? (s.issueAt + 1) % e.count : (s.issueAt - 1 + e.count) % e.count };
    case 'pickIssue':
      return { ...s, issueAt: e.index };
    // Escape ends a split first, then lets go of the selection; with neither it does nothing.
    case 'escape':
      if (s.split) return { ...s, split: null };
      return s.selected.length ? select(s, []) : s;
    // The sheet shows by itself the first time Pro Mode is on; Pro Mode off ends a split.
    case 'proMode':
      if (e.on) return e.firstTime ? { ...s, sheet: true } : s;
      return unless(s.split == null && !s.sheet, s, () => ({ ...s, split: null, sheet: false }));
    // Another media: no layers, markers, selection or split of the one before.
    case 'mediaChanged':
      return { ...select(s, []), layers: { pitch: offLayer, spec: offLayer }, markers: [], split: null };
  }
}
