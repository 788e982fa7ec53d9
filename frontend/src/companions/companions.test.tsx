// The companions' overlays and background work against the page's store and a fake bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../store';
import type { MediaItem } from '../store/types';
import { CelebrationOverlay } from './Celebration';
import { confettiPiece } from './confetti';
import { handlePlayAt, SEEK_WAIT_MS } from './agentPlayer';
import { INDEX_DELAY_MS, startMemoryAutoIndex } from './memoryIndex';
import { UpdateBanner } from './UpdateBanner';

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { name: string; args: Record<string, unknown> }[] = [];

function installBridge(handlers: Record<string, Handler>) {
  calls = [];
  window.__VELLUMORA__ = {
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      const h = handlers[name];
      if (!h) throw `Command ${name} not found`;
      return h(args);
    },
    listen: async () => () => {},
  };
}

const item = (id: number) => ({ id, title: `Item ${id}`, path: `/m/${id}.mp4` }) as unknown as MediaItem;
const initial = appStore.getState();

beforeEach(() => installBridge({}));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__VELLUMORA__;
  appStore.setState(initial, true);
});

describe('update banner', () => {
  it('offers the notes unless they only point elsewhere, and "Later" hides it for the page life', () => {
    act(() => appStore.getState().setUpdatePhase({ kind: 'available', version: '0.4.0', notes: 'See CHANGELOG.md.' }));
    render(<UpdateBanner />);
    expect(screen.getByTestId('update-banner').textContent).toContain('Version 0.4.0 is ready to install.');
    expect(screen.queryByText("What's new")).toBeNull();
    act(() => appStore.getState().setUpdatePhase({ kind: 'available', version: '0.4.0', notes: '- Faster' }));
    fireEvent.click(screen.getByText("What's new"));
    expect(screen.getByText('- Faster')).toBeTruthy();
    fireEvent.click(screen.getByText('Later'));
    expect(screen.queryByTestId('update-banner')).toBeNull();
    act(() => appStore.getState().setUpdatePhase({ kind: 'error' }));
    expect(screen.queryByTestId('update-banner')).toBeNull();
  });

  it.each([
    [{ kind: 'downloading', version: '0.4.0', downloaded: 3 * 1048576, total: 10 * 1048576 }, 'Downloading 0.4.0… 30% (3 / 10 MB)'],
    [{ kind: 'downloading', version: '0.4.0', downloaded: 5 * 1048576, total: null }, 'Downloading 0.4.0… 5 MB'],
    [{ kind: 'installing', version: '0.4.0' }, 'Installing 0.4.0…'],
    [{ kind: 'restarting' }, 'Restarting to finish update…'],
    [{ kind: 'error' }, 'Update failed — try again from Settings.'],
  ] as const)('shows %j as "%s"', (phase, text) => {
    act(() => appStore.getState().setUpdatePhase(phase));
    render(<UpdateBanner />);
    expect(screen.getByTestId('update-banner').textContent).toContain(text);
  });
});

describe('celebrations', () => {
  it('follows the confetti rule for each piece', () => {
    const p = confettiPiece(3);
    expect(p.hue).toBe(52.5);
    expect(p.delaySec).toBeCloseTo(0.24);
    expect(p.fallPercent).toBe(94);
    expect(p.leftPercent).toBeCloseTo((52.5 / 360) * 100);
  });

  it('"Nice!" marks a badge celebrated once and shows the next item', async () => {
    installBridge({ badges_mark_celebrated: () => ({ level: 1 }), progression_status: () => ({ level: 1 }) });
    act(() => appStore.setState({ celebrationQueue: [{ kind: 'badge', id: 'streak_7' }, { kind: 'level', level: 3 }] }));
    render(<CelebrationOverlay />);
    expect(screen.getByTestId('celebration').textContent).toContain('Badge Earned');
    const nice = screen.getByText('Nice!');
    await act(async () => {
      fireEvent.click(nice);
      fireEvent.click(nice);
    });
    expect(calls.filter((c) => c.name === 'badges_mark_celebrated')).toEqual([
      { name: 'badges_mark_celebrated', args: { ids: ['streak_7'] } },
    ]);
    expect(screen.getByTestId('celebration').textContent).toContain('Level 3!');
  });
});

describe('player requests from the assistant', () => {
  const acks = () => calls.filter((c) => c.name === 'agent_player_ack').map((c) => c.args);

  it('refuses an item that does not exist', async () => {
    installBridge({ get_video_by_id: () => null, agent_player_ack: () => null });
    await handlePlayAt({ requestId: 'r1', videoId: 404, seconds: 12 });
    expect(acks()).toEqual([{ requestId: 'r1', ok: false, reason: 'the player did not accept that video' }]);
  });

  it('answers where the player landed once it applied the seek, or gives up after 8 s', async () => {
    vi.useFakeTimers();
    installBridge({ get_video_by_id: ({ videoId }) => item(videoId as number), agent_player_ack: () => null });
    const applied = handlePlayAt({ requestId: 'r2', videoId: 7, seconds: 42 });
    await vi.waitFor(() => expect(appStore.getState().pendingSeekSecs).toBe(42));
    act(() => appStore.setState({ currentTime: 41.9, pendingSeekSecs: null }));
    await applied;
    expect(acks()).toEqual([{ requestId: 'r2', ok: true, landedSecs: 41.9 }]);

    const ignored = handlePlayAt({ requestId: 'r3', videoId: 8, seconds: 5 });
    await vi.waitFor(() => expect(appStore.getState().pendingSeekSecs).toBe(5));
    await act(async () => vi.advanceTimersByTime(SEEK_WAIT_MS));
    await ignored;
    expect(acks()[1]).toEqual({ requestId: 'r3', ok: false, reason: 'the player did not apply the seek' });
    expect(appStore.getState().pendingSeekSecs).toBeNull();
  });
});

describe('memory auto-indexing', () => {
  it('indexes an item once, 4 s after it stayed selected, and writes a failure to the console only', async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installBridge({
      memory_index_video: () => {
        throw 'memory_index_video is not available in this build';
      },
    });
    const stop = startMemoryAutoIndex();
    act(() => appStore.getState().setSelectedMedia(item(1)));
    await act(async () => vi.advanceTimersByTime(INDEX_DELAY_MS - 1));
    act(() => appStore.getState().setSelectedMedia(item(2)));
    await act(async () => vi.advanceTimersByTime(INDEX_DELAY_MS));
    act(() => appStore.getState().setSelectedMedia(item(1)));
    await act(async () => vi.advanceTimersByTime(INDEX_DELAY_MS));
    act(() => appStore.getState().setSelectedMedia(item(2)));
    await act(async () => vi.advanceTimersByTime(INDEX_DELAY_MS));
    stop();
    expect(calls.map((c) => c.args.videoId)).toEqual([2, 1]);
    expect(warn).toHaveBeenCalledTimes(2);
    expect(warn).toHaveBeenCalledWith('auto-index of video memory failed', expect.anything());
    expect(appStore.getState().notification).toBeNull();
  });
});
