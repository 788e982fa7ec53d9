import { describe, expect, it } from 'vitest';
import type { Cue } from '../../../store/types';
import { cueLine } from '../../../test/records';
import { initialPanel, panelReducer, type PanelEvent, type PanelState } from './waveformModel';
import type { PitchContour } from './payloads';
import { COLOUR_PRESETS } from './waveformDraw';

// Out of start order on purpose: a Shift-click ranges over the cues as they play.
const cues: Cue[] = [cueLine(3, 7, 9, 'three'), cueLine(1, 1, 3, 'one'), cueLine(2, 4, 6, 'two')];
const click = (id: number, m: { ctrl?: boolean; shift?: boolean } = {}): PanelEvent => ({ type: 'clickCue', id, ctrl: !!m.ctrl, shift: !!m.shift, cues });
const contour: PitchContour = { frameMs: 10, minSemitone: 0, maxSemitone: 12, values: new Float32Array(3) };
const start = initialPanel(COLOUR_PRESETS[0]);
const after = (events: PanelEvent[], from: PanelState = start) => events.reduce(panelReducer, from);

describe('the waveform panel’s state', () => {
  it.each<[string, PanelEvent[], Partial<PanelState>]>([
    // Selecting cues
    ['a click selects one cue', [click(1)], { selected: [1], anchor: 1 }],
    ['a second click on it lets go', [click(1), click(1)], { selected: [], anchor: null }],
    ['a click on another selects that one alone', [click(1), click(2)], { selected: [2], anchor: 2 }],
    ['Ctrl adds a cue and takes one away, moving the anchor', [click(1), click(3, { ctrl: true }), click(1, { ctrl: true })], { selected: [3], anchor: 1 }],
    ['Shift extends from the anchor in start order', [click(3), click(1, { shift: true })], { selected: [1, 2, 3], anchor: 3 }],
    ['Shift with no anchor selects the cue alone', [click(2, { shift: true })], { selected: [2], anchor: 2 }],
    // Splitting
    ['S on a cue opens the split with no cuts', [{ type: 'startSplit', cueId: 2 }], { split: { cueId: 2, cuts: new Set() } }],
    [
      'a scissors click chooses a cut, a second one takes it back',
      [{ type: 'startSplit', cueId: 2 }, { type: 'toggleCut', word: 2 }, { type: 'toggleCut', word: 1 }, { type: 'toggleCut', word: 2 }],
      { split: { cueId: 2, cuts: new Set([1]) } },
    ],
    ['confirming the split closes it', [{ type: 'startSplit', cueId: 2 }, { type: 'toggleCut', word: 1 }, { type: 'confirmSplit' }], { split: null }],
    ['a scissors click with no split open does nothing', [{ type: 'toggleCut', word: 1 }], { split: null }],
    // Escape: the split first, then the selection
    ['Escape ends a split and keeps the selection', [click(2), { type: 'startSplit', cueId: 2 }, { type: 'escape' }], { split: null, selected: [2] }],
    ['Escape again lets go of the selection', [click(2), { type: 'startSplit', cueId: 2 }, { type: 'escape' }, { type: 'escape' }], { selected: [], anchor: null }],
    // Deleting
    ['the delete dialog asks with the card count', [{ type: 'askDelete', cues: [cues[1]], cards: 2 }], { confirm: { cues: [cues[1]], cards: 2 } }],
    ['confirming the deletion closes the dialog', [{ type: 'askDelete', cues: [cues[1]], cards: 2 }, { type: 'confirmDelete' }], { confirm: null }],
    ['cancelling it closes it too', [{ type: 'askDelete', cues: [cues[1]], cards: 0 }, { type: 'cancelDelete' }], { confirm: null }],
    // Writing a cue's text
    ['editing keeps what is typed', [{ type: 'startEdit', id: 1, text: 'one' }, { type: 'typeEdit', text: 'one more' }], { editing: { id: 1, text: 'one more' } }],
    ['leaving the field ends the edit', [{ type: 'startEdit', id: 1, text: 'one' }, { type: 'endEdit' }], { editing: null }],
    ['typing with no edit open does nothing', [{ type: 'typeEdit', text: 'x' }], { editing: null }],
    // Search and Go to time
    ['opening the search again keeps what was typed', [{ type: 'openSearch' }, { type: 'typeSearch', text: 'tw' }, { type: 'openSearch' }], { search: 'tw' }],
    ['Escape in the search closes it', [{ type: 'openSearch' }, { type: 'closeSearch' }], { search: null }],
    ['an entry that cannot be read keeps the dialog open and says so', [{ type: 'openGoto' }, { type: 'typeGoto', text: '1:xx' }, { type: 'rejectGoto' }], { goto: { text: '1:xx', rejected: true } }],
    ['typing again keeps the rejection shown', [{ type: 'openGoto' }, { type: 'rejectGoto' }, { type: 'typeGoto', text: '1:05' }], { goto: { text: '1:05', rejected: true } }],
    ['opening it again starts afresh', [{ type: 'openGoto' }, { type: 'rejectGoto' }, { type: 'closeGoto' }, { type: 'openGoto' }], { goto: { text: '', rejected: false } }],
    // Layers
    ['a layer switched on waits for its data', [{ type: 'toggleLayer', layer: 'pitch' }], { layers: { pitch: { on: true, data: null, error: null }, spec: start.layers.spec } }],
    [
      'a failure shows while the layer is on',
      [{ type: 'toggleLayer', layer: 'pitch' }, { type: 'layerFailed', layer: 'pitch', error: 'too small' }],
      { layers: { pitch: { on: true, data: null, error: 'too small' }, spec: start.layers.spec } },
    ],
    [
      'switching off clears the failure',
      [{ type: 'toggleLayer', layer: 'pitch' }, { type: 'layerFailed', layer: 'pitch', error: 'too small' }, { type: 'toggleLayer', layer: 'pitch' }],
      { layers: { pitch: { on: false, data: null, error: null }, spec: start.layers.spec } },
    ],
    [
      'a failure that comes after the layer was switched off is dropped',
      [{ type: 'toggleLayer', layer: 'spec' }, { type: 'toggleLayer', layer: 'spec' }, { type: 'layerFailed', layer: 'spec', error: 'late' }],
      { layers: { pitch: start.layers.pitch, spec: { on: false, data: null, error: null } } },
    ],
    [
      'the data stays for the media when the layer goes off',
      [{ type: 'toggleLayer', layer: 'pitch' }, { type: 'layerLoaded', layer: 'pitch', data: contour }, { type: 'toggleLayer', layer: 'pitch' }],
      { layers: { pitch: { on: false, data: contour, error: null }, spec: start.layers.spec } },
    ],
    // The view
    ['the grid steps through 100, 250 and 500 ms and off', [{ type: 'cycleGrid' }, { type: 'cycleGrid' }, { type: 'cycleGrid' }], { gridMs: 500 }],
    ['the grid wraps to off', [{ type: 'cycleGrid' }, { type: 'cycleGrid' }, { type: 'cycleGrid' }, { type: 'cycleGrid' }], { gridMs: 0 }],
    ['a zoom and a lane are chosen', [{ type: 'zoom', zoom: 2 }, { type: 'chooseLane', key: 'e_a' }], { zoom: 2, activeLane: 'e_a' }],
    // Markers
    ['markers are kept sorted in whole milliseconds', [{ type: 'addMarker', atMs: 5000.4 }, { type: 'addMarker', atMs: 1200 }], { markers: [1200, 5000] }],
    ['a marker within 100 ms of another is not added', [{ type: 'addMarker', atMs: 1200 }, { type: 'addMarker', atMs: 1290 }], { markers: [1200] }],
    ['the nearest marker within 100 ms is deleted', [{ type: 'addMarker', atMs: 1000 }, { type: 'addMarker', atMs: 1150 }, { type: 'deleteMarker', atMs: 1120 }], { markers: [1000] }],
    // Issues
    ['stepping on from no issue goes to the first', [{ type: 'stepIssue', dir: 1, count: 3 }], { issueAt: 0 }],
    ['stepping back from the first wraps to the last', [{ type: 'stepIssue', dir: 1, count: 3 }, { type: 'stepIssue', dir: -1, count: 3 }], { issueAt: 2 }],
    ['a picked issue is where the next step starts', [{ type: 'pickIssue', index: 1 }, { type: 'stepIssue', dir: 1, count: 3 }], { issueAt: 2 }],
    // Pro Mode and the shortcut sheet
    ['the sheet shows by itself the first time Pro Mode is on', [{ type: 'proMode', on: true, firstTime: true }], { sheet: true }],
    ['not the times after', [{ type: 'proMode', on: true, firstTime: false }], { sheet: false }],
    ['? shows and hides it', [{ type: 'toggleSheet' }, { type: 'toggleSheet' }, { type: 'toggleSheet' }], { sheet: true }],
    ['Pro Mode off hides the sheet and ends a split', [{ type: 'toggleSheet' }, { type: 'startSplit', cueId: 1 }, { type: 'proMode', on: false, firstTime: false }], { sheet: false, split: null }],
    // Another media
    [
      'another media drops the layers, markers, selection and split, and keeps the view',
      [
        { type: 'zoom', zoom: 0.5 },
        { type: 'cycleGrid' },
        { type: 'toggleLayer', layer: 'pitch' },
        { type: 'layerLoaded', layer: 'pitch', data: contour },
        { type: 'addMarker', atMs: 1000 },
        click(2),
        { type: 'startSplit', cueId: 2 },
        { type: 'mediaChanged' },
      ],
      { zoom: 0.5, gridMs: 100, layers: start.layers, markers: [], selected: [], anchor: null, split: null },
    ],
  ])('%s', (_what, events, want) => expect(after(events)).toMatchObject(want));

  // The commands tell by the record itself whether a key did anything (Escape is then the
  // page's), and an unchanged record draws nothing again.
  it.each<[string, PanelEvent[], PanelEvent]>([
    ['Escape with no split and no selection', [], { type: 'escape' }],
    ['a marker too near another', [{ type: 'addMarker', atMs: 1000 }], { type: 'addMarker', atMs: 1050 }],
    ['deleting where there is no marker', [{ type: 'addMarker', atMs: 1000 }], { type: 'deleteMarker', atMs: 3000 }],
    ['the zoom already chosen', [], { type: 'zoom', zoom: 1 }],
    ['confirming a split that is not open', [], { type: 'confirmSplit' }],
    ['a step through no issues', [], { type: 'stepIssue', dir: 1, count: 0 }],
    ['Pro Mode on once the sheet was seen', [], { type: 'proMode', on: true, firstTime: false }],
  ])('%s leaves the record as it is', (_what, before, event) => {
    const s = after(before);
    expect(panelReducer(s, event)).toBe(s);
  });
});
