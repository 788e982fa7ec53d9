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

describe('the selection toolbar\'s analyses and speaker actions', () => {
  const talk = [
    { id: 1, video_id: 1, start_time: 0, end_time: 2, text: 'Why move?', speaker: 'e_a' },
    { id: 2, video_id: 1, start_time: 2, end_time: 5, text: 'For work and the sea.', speaker: 'e_b' },
    { id: 3, video_id: 1, start_time: 5, end_time: 6, text: 'Ok.', speaker: 'e_b' },
  ] as unknown as Cue[];
  const start = (handlers: Parameters<typeof installFakeBridge>[0] = {}) => {
    const calls = installFakeBridge({ prosody_subtitles_available: () => false, ...handlers });
    appStore.setState({ videoId: 1, selectedMedia: { id: 1, path: '/m/a.mp4', title: 'Talk' } as never });
    appStore.getState().setSubtitles(talk);
    appStore.getState().setEntities([{ id: 'e_a', name: 'Ann' }, { id: 'e_b', name: 'Bo' }] as never);
    render(<SelectionBar selected={talk} onCleared={() => undefined} />);
    return calls;
  };

  it('shows the selection as text with its counts', () => {
    start();
    fireEvent.click(screen.getByTestId('sp-see-text'));
    expect((screen.getByTestId('see-as-text-body') as HTMLTextAreaElement).value).toBe('Ann: Why move?\n\nBo: For work and the sea. Ok.');
    expect(screen.getByTestId('see-as-text-counts').textContent).toBe('2 turns · 8 words');
    fireEvent.click(screen.getByTestId('see-as-text-labels'));
    expect((screen.getByTestId('see-as-text-body') as HTMLTextAreaElement).value).toBe('Why move?\n\nFor work and the sea. Ok.');
  });

  it('reassigns a speaker\'s lines, and undo gives back exactly the moved lines', async () => {
    const calls = start({
      reassign_entity_cues: () => 2,
      list_entities: () => [{ id: 'e_a', name: 'Ann' }, { id: 'e_b', name: 'Bo' }],
      get_subtitles: () => talk,
      set_subtitle_entity: () => null,
    });
    fireEvent.click(screen.getByTestId('sp-reassign'));
    fireEvent.change(screen.getByTestId('reassign-from'), { target: { value: 'e_b' } });
    fireEvent.click(screen.getByTestId('reassign-go'));
    await waitFor(() => expect(screen.getByTestId('reassign-done').textContent).toBe('Reassigned 2 cues'));
    expect(calls.called('reassign_entity_cues')[0].args).toEqual({ videoId: 1, sourceId: 'e_b', targetId: 'e_a' });
    fireEvent.click(screen.getByTestId('reassign-undo'));
    await waitFor(() => expect(calls.called('set_subtitle_entity')).toHaveLength(2));
    expect(calls.called('set_subtitle_entity').map((c) => c.args)).toEqual([
      { subtitleId: 2, entityId: 'e_b' },
      { subtitleId: 3, entityId: 'e_b' },
    ]);
  });

  it('adds the PREP review of the chosen speaker to the note, or says there are no answers', async () => {
    const calls = start({ llm_chat: () => ({ answer: '### Summary\nClear <i>point</i>' }), note_append_to_video: () => ({ id: 1 }) });
    fireEvent.click(screen.getByTestId('sp-prep'));
    fireEvent.change(screen.getByTestId('prep-dialog-speaker'), { target: { value: 'e_b' } });
    fireEvent.click(screen.getByTestId('prep-dialog-start'));
    await waitFor(() => expect(appStore.getState().notification?.message).toBe('Added PREP & 5W1H review of 1 answer for Bo to Notes'));
    const { args } = calls.called('llm_chat')[0];
    expect([args.maxTokens, args.temperature]).toEqual([800, 0.4]);
    const note = calls.called('note_append_to_video')[0].args;
    expect(note.source).toBe('analysis');
    expect(note.html).toContain('&lt;i&gt;point&lt;/i&gt;');
    fireEvent.click(screen.getByTestId('sp-prep'));
    fireEvent.click(screen.getByTestId('prep-dialog-start'));
    await waitFor(() => expect(appStore.getState().notification?.message).toBe('No answers found for Ann in the selection'));
  });

  it('opens the feedback session with the media, the selected lines and the chosen speaker', () => {
    start();
    fireEvent.click(screen.getByTestId('sp-feedback'));
    fireEvent.change(screen.getByTestId('feedback-dialog-speaker'), { target: { value: 'e_b' } });
    fireEvent.click(screen.getByTestId('feedback-dialog-start'));
    expect(appStore.getState().agentFeedback).toEqual({ videoId: 1, cueIds: [1, 2, 3], speakerId: 'e_b', speakerName: 'Bo' });
  });

  it('offers prosody analysis only where the back end has it, and asks for a sign-in first', async () => {
    const calls = start({ prosody_subtitles_available: () => true, auth_token_get: () => null });
    fireEvent.click(await screen.findByTestId('sp-prosody'));
    await waitFor(() => expect(appStore.getState().notification?.message).toBe('Sign in to run prosody analysis'));
    expect(calls.called('analyze_subtitle_prosody')).toHaveLength(0);
    cleanup();
    start();
    await waitFor(() => expect(calls.called('prosody_subtitles_available').length).toBeGreaterThan(0));
    expect(screen.queryByTestId('sp-prosody')).toBeNull();
  });
});
