// The waveform panel in Pro Mode against a fake shell bridge: the delete dialog, speaker keys,
// a failing layer and the shortcut sheet; and in any mode, its drawing surface, the answers it
// drops and the undo history it keeps.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { deferred, installFakeBridge } from '../../../test/fakes';
import { cueLine, entityRecord } from '../../../test/records';
import { COLOUR_PRESETS, type Scene } from './waveformDraw';
import { WaveformPanel } from './WaveformPanel';

// The renderers made, by canvas, and the scenes they painted; none unless a test offers WebGL.
const gl = vi.hoisted(() => ({ offered: false, made: [] as HTMLCanvasElement[], painted: [] as Scene[] }));
vi.mock('./waveformGl', async (original) => ({
  ...(await original<typeof import('./waveformGl')>()),
  createGlRenderer: (canvas: HTMLCanvasElement) => {
    if (!gl.offered) return null;
    gl.made.push(canvas);
    return { paint: (scene: Scene) => void gl.painted.push(scene) };
  },
}));

const cue = (id: number, a: number, b: number, text: string, entity: string | null = null): Cue => cueLine(id, a, b, text, { entity_id: entity });

let rows: Cue[];
let calls: { cmd: string; args: Record<string, unknown> }[];

function mount(handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  calls = installFakeBridge({
    get_waveform_view_mode: () => 'single',
    get_subtitles: () => rows.map((c) => ({ ...c })),
    count_vocab_cards_for_subtitles: () => 2,
    delete_subtitles_batch: (a) => {
      rows = rows.filter((c) => !(a.subtitleIds as number[]).includes(c.id));
    },
    create_subtitle: (a) => {
      const c = cue(100 + rows.length, a.startTime as number, a.endTime as number, a.text as string, (a.entityId as string) || null);
      rows.push(c);
      return c;
    },
    set_subtitle_entity: (a) => {
      rows = rows.map((c) => (c.id === a.subtitleId ? { ...c, entity_id: a.entityId as never } : c));
    },
    ...handlers,
  });
  return render(<WaveformPanel fps={25} />);
}

const key = (k: string, o: Record<string, unknown> = {}) => act(async () => void fireEvent.keyDown(window, { key: k, ...o }));
const settle = () => act(async () => {});

beforeEach(() => {
  // jsdom draws nothing: neither WebGL nor 2D is there, which the panel must survive.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  window.localStorage.clear();
  window.localStorage.setItem('wf-pro-cheatsheet-seen', '1');
  Object.assign(gl, { offered: false, made: [], painted: [] });
  rows = [cue(1, 1, 3, 'Hello there'), cue(2, 4, 6, 'Second line')];
  appStore.setState({
    videoId: 7,
    videoPath: '/m/a.mp4',
    subtitles: rows.map((c) => ({ ...c })),
    entities: [entityRecord({ id: 'e_a', name: 'Ann' }), entityRecord({ id: 'e_b', name: 'Bo' })],
    waveformProMode: true,
    waveformPanelOpen: true,
    waveformViewMode: 'single',
    currentTime: 2,
    duration: 20,
    undoStack: [],
    redoStack: [],
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__VELLUMORA__;
});

describe('the waveform panel in Pro Mode', () => {
  it('Delete asks with the card count, deletes in the back end, and Ctrl+Z brings the cue back', async () => {
    mount();
    await settle();
    fireEvent.click(screen.getByTestId('wf-cue-1'));
    await key('Delete');
    await settle();
    const dialog = screen.getByTestId('wf-delete-confirm');
    expect(dialog.textContent).toContain('Delete this subtitle?');
    expect(dialog.textContent).toContain('2 word card(s) reference this subtitle. The cards themselves are kept.');
    fireEvent.click(screen.getByTestId('wf-delete-yes'));
    await settle();
    expect(calls.filter((c) => c.cmd === 'delete_subtitles_batch').map((c) => c.args.subtitleIds)).toEqual([[1]]);
    expect(screen.queryByTestId('wf-cue-1')).toBeNull();
    await key('z', { ctrlKey: true });
    await settle();
    expect(calls.find((c) => c.cmd === 'create_subtitle')?.args).toMatchObject({ videoId: 7, startTime: 1, endTime: 3, text: 'Hello there' });
    expect(appStore.getState().subtitles.map((c) => c.text)).toEqual(['Hello there', 'Second line']);
  });

  it('E then 2 gives the selection the second speaker, E then ` none, and Tab cycles', async () => {
    mount();
    await settle();
    fireEvent.click(screen.getByTestId('wf-cue-2'));
    await key('e');
    await key('2');
    await settle();
    await key('e');
    await key('`');
    await settle();
    await key('Tab');
    await settle();
    expect(calls.filter((c) => c.cmd === 'set_subtitle_entity').map((c) => [c.args.subtitleId, c.args.entityId])).toEqual([
      [2, 'e_b'],
      [2, null],
      [2, 'e_a'],
    ]);
    // The digit went to the speaker, not to the markers.
    expect(screen.queryByTestId('player-hud')).toBeNull();
  });

  it('a pitch payload shorter than its header shows the error until the layer is switched off, then fetches again', async () => {
    let n = 0;
    mount({ get_pitch_contour: () => (n++ === 0 ? new ArrayBuffer(3) : new ArrayBuffer(16)) });
    await settle();
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    await settle();
    expect(screen.getByTestId('wf-layer-error-pitch').textContent).toBe(
      'Pitch analysis failed: pitch payload too small: 3 bytesTurn this off and on again to retry.',
    );
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    expect(screen.queryByTestId('wf-layer-error-pitch')).toBeNull();
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    await settle();
    expect(screen.queryByTestId('wf-layer-error-pitch')).toBeNull();
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    await settle();
    // Fetched once more after the failure, then kept for the media.
    expect(calls.filter((c) => c.cmd === 'get_pitch_contour')).toHaveLength(2);
  });

  it('the multi view has a lane per speaker and says when there are none', async () => {
    rows = [cue(1, 1, 3, 'Hello there', 'e_a'), cue(2, 4, 6, 'Second line')];
    appStore.setState({ subtitles: rows.map((c) => ({ ...c })) });
    mount({ set_waveform_view_mode: () => null });
    await settle();
    fireEvent.click(screen.getByTestId('wf-lanes-multi'));
    await settle();
    expect(calls.find((c) => c.cmd === 'set_waveform_view_mode')?.args).toEqual({ videoId: 7, mode: 'multi' });
    const laneCues = (id: string) => within(screen.getByTestId(id)).queryAllByTestId(/^wf-cue-/).map((b) => b.textContent);
    expect(laneCues('wf-lane-e_a')).toEqual(['Hello there']);
    expect(laneCues('wf-lane-e_b')).toEqual([]);
    expect(laneCues('wf-lane-none')).toEqual(['Second line']);
    expect(['e_a', 'e_b', 'none'].map((k) => screen.getByTestId(`wf-lane-name-${k}`).textContent)).toEqual(['Ann', 'Bo', 'Unassigned']);
    act(() => appStore.setState({ entities: [] }));
    expect(screen.getByTestId('wf-lanes-none').textContent).toBe('No speakers — multi-track unavailable');
  });

  it('Auto-fix overlap saves the new times as one step that Ctrl+Z puts back; Trim without peaks trims nothing', async () => {
    rows = [cue(1, 1, 3, 'Hello there'), cue(2, 2.5, 6, 'Second line')];
    appStore.setState({ subtitles: rows.map((c) => ({ ...c })), waveformData: new Float32Array(0) });
    mount({
      update_subtitle: (a) => {
        rows = rows.map((c) => (c.id === a.subtitleId ? { ...c, start_time: a.startTime as number, end_time: a.endTime as number } : c));
        return rows.find((c) => c.id === a.subtitleId);
      },
    });
    await settle();
    fireEvent.click(screen.getByTestId('wf-auto-fix'));
    await settle();
    expect(rows.map((c) => [c.start_time, c.end_time])).toEqual([[1, 3], [3, 6]]);
    await key('z', { ctrlKey: true });
    await settle();
    expect(rows.map((c) => [c.start_time, c.end_time])).toEqual([[1, 3], [2.5, 6]]);
    expect(calls.filter((c) => c.cmd === 'create_subtitle' || c.cmd === 'delete_subtitles_batch')).toEqual([]);
    fireEvent.click(screen.getByTestId('wf-trim'));
    expect(appStore.getState().notification?.message).toBe('Nothing to trim');
  });

  it('shows the shortcut sheet by itself once, and ? toggles it', async () => {
    window.localStorage.removeItem('wf-pro-cheatsheet-seen');
    const first = mount();
    await settle();
    expect(screen.getByTestId('wf-pro-sheet')).toBeTruthy();
    expect(window.localStorage.getItem('wf-pro-cheatsheet-seen')).toBe('1');
    await key('?', { shiftKey: true });
    expect(screen.queryByTestId('wf-pro-sheet')).toBeNull();
    first.unmount();
    mount();
    await settle();
    expect(screen.queryByTestId('wf-pro-sheet')).toBeNull();
    await key('?', { shiftKey: true });
    expect(screen.getByTestId('wf-pro-sheet')).toBeTruthy();
  });
});

// A pitch answer of `n` frames.
const pitchBytes = (n: number) => {
  const buf = new ArrayBuffer(16 + 4 * n);
  new DataView(buf).setUint32(12, n, true);
  return buf;
};

describe('the waveform panel', () => {
  it('paints every change on the one WebGL renderer made for its canvas', async () => {
    gl.offered = true;
    // 100 ms a peak (1600 samples at 16 kHz), a steady tone of a quarter of full scale.
    const peaks = new Float32Array(200).map((_, i) => (i % 2 ? 0.25 : -0.25));
    appStore.setState({ waveformProMode: false, waveformData: peaks, waveformSamplesPerPeak: 1600 });
    mount();
    await settle();
    const canvas = screen.getByTestId('wf-canvas');
    expect(canvas.dataset.renderer).toBe('webgl');
    act(() => appStore.setState({ currentTime: 6 }));
    fireEvent.click(screen.getByTestId('wf-zoom-2'));
    fireEvent.click(screen.getByTestId('wf-grid'));
    await settle();
    expect(gl.made).toEqual([canvas]);
    const last = gl.painted.at(-1)!;
    // The tone fills a quarter of the height either side of the middle, from the first column;
    // the grid's lines run the whole height.
    const { wave, grid } = COLOUR_PRESETS[0];
    expect(last.rects.find((r) => r.colour === wave)).toMatchObject({ x: 0, y: 45, h: 30 });
    expect(last.rects.filter((r) => r.colour === grid).every((r) => r.h === 120)).toBe(true);
    expect(last.rects.some((r) => r.colour === grid)).toBe(true);
    expect(gl.painted.length).toBeGreaterThanOrEqual(4);
  });

  it('drops the answers for a media that is no longer open, and fetches the new one’s layer anew', async () => {
    const lateMode = deferred<string>();
    const latePitch = deferred<ArrayBuffer>();
    mount({
      get_waveform_view_mode: (a) => (a.videoId === 7 ? lateMode.promise : 'single'),
      get_pitch_contour: (a) => (a.videoId === 7 ? latePitch.promise : pitchBytes(5)),
    });
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    act(() => appStore.setState({ videoId: 8, videoPath: '/m/b.mp4' }));
    await act(async () => {
      lateMode.resolve('multi');
      latePitch.resolve(pitchBytes(3));
    });
    expect(screen.getByTestId('wf-lanes-multi').getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByTestId('wf-canvas').dataset.pitchFrames).toBe('0');
    expect(screen.getByTestId('wf-layer-pitch').getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByTestId('wf-layer-pitch'));
    await settle();
    expect(screen.getByTestId('wf-canvas').dataset.pitchFrames).toBe('5');
    expect(calls.filter((c) => c.cmd === 'get_pitch_contour').map((c) => c.args.videoId)).toEqual([7, 8]);
  });

  it('keeps the undo history of a media when the panel closes, and lets it go for another media', async () => {
    const first = mount();
    await settle();
    act(() => appStore.getState().pushUndo({ kind: 'cues', videoId: 7, before: [], after: [] }));
    first.unmount();
    mount();
    await settle();
    expect(appStore.getState().undoStack).toHaveLength(1);
    act(() => appStore.setState({ videoId: 8 }));
    await settle();
    expect(appStore.getState().undoStack).toEqual([]);
  });

  it('S, a scissors click and S again split the cue at the cut chosen after the split opened', async () => {
    mount({ split_subtitle: () => [1, 101] });
    await settle();
    fireEvent.click(screen.getByTestId('wf-cue-1'));
    await key('s');
    fireEvent.click(screen.getByTestId('wf-scissors-1'));
    await key('s');
    await settle();
    expect(calls.filter((c) => c.cmd === 'split_subtitle').map((c) => [c.args.leftText, c.args.rightText])).toEqual([['Hello', 'there']]);
    expect(screen.queryByTestId('wf-scissors-1')).toBeNull();
  });
});
