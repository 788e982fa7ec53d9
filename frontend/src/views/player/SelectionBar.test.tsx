// The selection toolbar's own actions against the page's store and a fake bridge.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../../store';
import type { Cue } from '../../store/types';
import { installFakeBridge } from '../../test/fakes';
import { SelectionBar } from './SelectionBar';
import './messages';

const initial = appStore.getState();
const cue = (id: number): Cue => ({ id, video_id: 1, start_time: id, end_time: id + 1, text: `line ${id}` }) as Cue;

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  appStore.setState(initial, true);
});

describe('the selection toolbar', () => {
  const cues = [cue(1), cue(2), cue(3)];
  const start = (handlers: Parameters<typeof installFakeBridge>[0] = {}) => {
    const calls = installFakeBridge(handlers);
    appStore.setState({ videoId: 1 });
    appStore.getState().setSubtitles(cues);
    const cleared = vi.fn();
    render(<SelectionBar selected={[cues[0], cues[2]]} onCleared={cleared} />);
    return { calls, cleared };
  };

  it('hides the selection, and unhides it once all of it is hidden', () => {
    start();
    fireEvent.click(screen.getByTestId('sp-hide'));
    expect([...appStore.getState().hiddenSubtitles].sort()).toEqual([1, 3]);
    expect(screen.getByTestId('sp-hide').textContent).toBe('Unhide');
    fireEvent.click(screen.getByTestId('sp-hide'));
    expect(appStore.getState().hiddenSubtitles.size).toBe(0);
  });

  it('deletes the selected lines in one call and clears the selection', async () => {
    const { calls, cleared } = start({ delete_subtitles_batch: () => null });
    fireEvent.click(screen.getByTestId('sp-delete'));
    await waitFor(() => expect(cleared).toHaveBeenCalled());
    expect(calls.called('delete_subtitles_batch').map((c) => c.args)).toEqual([{ subtitleIds: [1, 3] }]);
    expect(appStore.getState().subtitles.map((c) => c.id)).toEqual([2]);
  });

  it('keeps every line when the deletion is not saved, and says so', async () => {
    const { cleared } = start({
      delete_subtitles_batch: () => {
        throw 'database is locked';
      },
    });
    fireEvent.click(screen.getByTestId('sp-delete'));
    await waitFor(() => expect(appStore.getState().notification?.message).toBe("Subtitle deletion wasn't saved"));
    expect(appStore.getState().subtitles).toHaveLength(3);
    expect(cleared).not.toHaveBeenCalled();
  });
});
