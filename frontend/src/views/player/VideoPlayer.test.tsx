// The player against a fake shell bridge: the answers it drops once another media was chosen,
// and the keys that act on what was read after the player was first drawn.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../store';
import type { MediaItem } from '../../store/types';
import { deferred, installFakeBridge } from '../../test/fakes';
import { VideoPlayer } from './VideoPlayer';

const a: MediaItem = { id: 1, path: '/m/a.mp4', title: 'A' };
const b: MediaItem = { id: 2, path: '/m/b.mp4', title: 'B' };
const settle = () => act(async () => {});
const choose = (m: MediaItem) => act(async () => appStore.getState().setSelectedMedia(m));

beforeEach(() => {
  window.localStorage.clear();
  // jsdom plays nothing: the element keeps the position it is given.
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  let at = 0;
  vi.spyOn(HTMLMediaElement.prototype, 'currentTime', 'get').mockImplementation(() => at);
  vi.spyOn(HTMLMediaElement.prototype, 'currentTime', 'set').mockImplementation((t: number) => void (at = t));
  appStore.setState({ selectedMedia: null, currentView: 'player', waveformPanelOpen: false, testPopupOpen: false, subtitles: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete window.__VELLUMORA__;
});

describe('the player', () => {
  it('drops what comes for a media after another was chosen', async () => {
    const opens = new Map([a, b].map((m) => [m.path, deferred<unknown>()]));
    installFakeBridge({ open_video: (x) => opens.get(x.videoPath as string)!.promise });
    render(<VideoPlayer />);
    await choose(a);
    await choose(b);
    await act(async () => opens.get(a.path)!.reject('MEDIA_MISSING:1'));
    expect(screen.queryByTestId('player-media-missing')).toBeNull();
    expect(screen.queryByTestId('player-error')).toBeNull();
    await act(async () => opens.get(b.path)!.reject('no decoder'));
    expect(screen.getByTestId('player-error').textContent).toContain('no decoder');
  });

  it('steps a frame at the rate read once the media opened', async () => {
    const fps = deferred<number>();
    installFakeBridge({ open_video: () => [5, []], get_video_fps: () => fps.promise });
    render(<VideoPlayer />);
    await choose(a);
    await act(async () => fps.resolve(25));
    await settle();
    await act(async () => void fireEvent.keyDown(window, { key: '.' }));
    expect((screen.getByTestId('player-video') as HTMLVideoElement).currentTime).toBeCloseTo(1 / 25);
    expect(screen.getByTestId('player-hud')).toBeTruthy();
  });
});
