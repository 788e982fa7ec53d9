// Voice mode against a fake shell bridge and a stand-in microphone: a session left running is
// stopped and the start retried; ending releases the microphone and saves the recording in the
// folder the learner chooses; leaving the view mid-session releases it too.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installFakeBridge } from '../../test/fakes';
import { DEFAULT_CHAT_SETTINGS } from './chatSettings';

const mic = vi.hoisted(() => ({ opened: 0, stops: 0 }));
vi.mock('../../shared/microphone', () => ({
  openMicrophone: async () => {
    mic.opened++;
    return { stop: () => void mic.stops++ };
  },
}));

const { VoiceMode } = await import('./VoiceMode');

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  mic.opened = mic.stops = 0;
});

function setup(savePath: string | null) {
  let starts = 0;
  return installFakeBridge({
    setting_get: () => null,
    learner_axes_summary: () => null,
    learner_signals_summary: () => null,
    agent_weakpoints_global: () => [],
    voice_session_start: () => {
      if (++starts === 1) throw 'voice session already active';
      return null;
    },
    voice_session_stop: () => null,
    voice_interrupt: () => null,
    voice_get_save_path: () => savePath,
    voice_set_save_path: () => null,
    voice_auto_save: () => ['Voice session 1'],
    'plugin:dialog|open': () => '/home/learner/recordings',
  });
}

describe('voice mode', () => {
  it('retries a start that meets a running session, shows its states and saves to the chosen folder', async () => {
    const bridge = setup(null);
    render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-interrupt');
    expect(bridge.called('voice_session_start')).toHaveLength(2);
    expect(bridge.called('voice_session_stop')).toHaveLength(1);
    act(() => bridge.emit('voice:state', { state: 'speaking' }));
    expect(screen.getByTestId('voice-state').textContent).toBe('Speaking…');
    fireEvent.click(screen.getByTestId('voice-interrupt'));
    await waitFor(() => expect(bridge.called('voice_interrupt')).toHaveLength(1));
    fireEvent.click(screen.getByTestId('voice-end'));
    expect(mic.stops).toBe(1);
    await waitFor(() => expect(bridge.called('voice_auto_save')).toHaveLength(1), { timeout: 5000 });
    expect(bridge.called('plugin:dialog|open')[0].args).toMatchObject({ options: { directory: true, title: 'Choose recording save folder' } });
    expect(bridge.called('voice_set_save_path')[0].args).toEqual({ path: '/home/learner/recordings' });
    expect(bridge.called('voice_auto_save')[0].args).toEqual({ dir: '/home/learner/recordings' });
    expect((await screen.findByTestId('voice-message')).textContent).toBe('Recording saved: Voice session 1');
  });

  it('lets go of the microphone and the session when the view goes away', async () => {
    const bridge = setup('/rec');
    const { unmount } = render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    unmount();
    expect(mic.stops).toBe(1);
    expect(bridge.called('voice_session_stop')).toHaveLength(2);
  });
});
