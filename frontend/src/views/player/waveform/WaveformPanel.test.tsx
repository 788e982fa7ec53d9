// The waveform panel in Pro Mode against a fake shell bridge: the delete dialog, speaker keys,
// a failing layer and the shortcut sheet.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { appStore } from '../../../store';
import type { Cue } from '../../../store/types';
import { installFakeBridge } from '../../../test/fakes';
import { cueLine, entityRecord } from '../../../test/records';
import { WaveformPanel } from './WaveformPanel';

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
