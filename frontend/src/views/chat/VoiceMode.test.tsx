// Voice mode against a fake shell bridge and a stand-in microphone: a session left running is
// stopped and the start retried; ending releases the microphone and saves the recording in the
// folder the learner chooses; leaving the view mid-session releases it too.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { installFakeBridge } from '../../test/fakes';
import { DEFAULT_CHAT_SETTINGS } from './chatSettings';

const mic = vi.hoisted(() => ({ opened: 0, stops: 0, gate: null as Promise<void> | null }));
vi.mock('../../shared/microphone', () => ({
  openMicrophone: async () => {
    if (mic.gate) await mic.gate;
    mic.opened++;
    return { stop: () => void mic.stops++ };
  },
}));

const { VoiceMode } = await import('./VoiceMode');

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  mic.opened = mic.stops = 0;
  mic.gate = null;
});

function setup(savePath: string | null, more: Parameters<typeof installFakeBridge>[0] = {}) {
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
    voice_auto_save: (a) => [String(a.dir), 'voice_20261228_120000'],
    'plugin:dialog|open': () => '/home/learner/recordings',
    ...more,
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
    expect((await screen.findByTestId('voice-message')).textContent).toBe('Recording saved: voice_20261228_120000');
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

  it('shows hearing and waiting for the reply as thinking', async () => {
    const bridge = setup('/rec');
    render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    for (const [state, shown] of [
      ['listening', 'Listening…'],
      ['transcribing', 'Thinking…'],
      ['processing', 'Thinking…'],
      ['speaking', 'Speaking…'],
    ]) {
      act(() => bridge.emit('voice:state', { state, transcript: null, response: null, error: null }));
      expect(screen.getByTestId('voice-state').textContent).toBe(shown);
    }
  });

  it('lets go of the microphone when the back end ends the session on its own', async () => {
    const bridge = setup('/rec');
    render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    // A set-up that fails reports its error and never listens.
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    act(() => bridge.emit('voice:state', { state: 'error', error: 'Kokoro model not found in ~/models/' }));
    expect(mic.stops).toBe(1);
    expect(screen.getByTestId('voice-message').textContent).toBe('Voice error: Kokoro model not found in ~/models/');
    expect(screen.getByTestId('voice-start')).toBeTruthy();

    // A turn's error leaves a listening session running; its end ("idle") does not.
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    act(() => bridge.emit('voice:state', { state: 'listening', error: null }));
    act(() => bridge.emit('voice:state', { state: 'error', error: 'Transcribe: no model' }));
    expect(mic.stops).toBe(1);
    expect(screen.getByTestId('voice-end')).toBeTruthy();
    act(() => bridge.emit('voice:state', { state: 'idle', error: null }));
    expect(mic.stops).toBe(2);
    expect(screen.getByTestId('voice-start')).toBeTruthy();
    expect(bridge.called('voice_auto_save')).toHaveLength(0);

    // A missing speech model is told with where to get one, not in the back end's words.
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    act(() => bridge.emit('voice:state', { state: 'error', error: 'No Whisper model found' }));
    expect(screen.getByTestId('voice-message').textContent).toBe('Voice error: No speech recognition model is installed: download one under “Transcription (Whisper)” in Settings → AI → AI Models.');
  });

  it('tells an interrupt or an end of turn that fails, and the session goes on', async () => {
    const bridge = setup('/rec', {
      voice_interrupt: () => Promise.reject('no reply is playing'),
      voice_force_turn: () => Promise.reject('no default input device'),
    });
    render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    fireEvent.click(screen.getByTestId('voice-start'));
    await screen.findByTestId('voice-end');
    fireEvent.click(screen.getByTestId('voice-interrupt'));
    await waitFor(() => expect(screen.getByTestId('voice-message').textContent).toBe('Voice error: no reply is playing'));
    fireEvent.click(screen.getByTestId('voice-force-turn'));
    await waitFor(() => expect(screen.getByTestId('voice-message').textContent).toMatch(/^Voice error: No microphone was found\. /));
    expect(bridge.called('voice_force_turn')).toHaveLength(1);
    expect(mic.stops).toBe(0);
    expect(screen.getByTestId('voice-end')).toBeTruthy();
  });

  it('lets go of a microphone that opens after the view went away', async () => {
    setup('/rec');
    let open!: () => void;
    mic.gate = new Promise<void>((r) => (open = r));
    const { unmount } = render(<VoiceMode settings={DEFAULT_CHAT_SETTINGS} onSettings={() => {}} />);
    fireEvent.click(screen.getByTestId('voice-start'));
    await waitFor(() => expect(screen.getByTestId('voice-start')).toHaveProperty('disabled', true));
    unmount();
    await act(async () => open());
    await waitFor(() => expect(mic.opened).toBe(1));
    expect(mic.stops).toBe(1);
  });
});
