// Instant shadowing on the player with the real store, a fake shell bridge whose events the test
// sends, and a fake microphone.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import { cueLine } from '../../../test/records';
import { InstantShadowing } from './InstantShadowing';

type Handler = (args: Record<string, unknown>) => unknown;

function bridge(handlers: Record<string, Handler>) {
  const calls = installFakeBridge(handlers);
  const emit = (event: string, payload: unknown) => act(() => void calls.emit(event, payload));
  return { calls, emit, called: calls.called };
}

class FakeNode {
  port = { onmessage: null as null | ((e: unknown) => void) };
  connect() {}
  disconnect() {}
}
class FakeAudioContext {
  sampleRate = 48000;
  destination = {};
  audioWorklet = { addModule: async () => {} };
  createMediaStreamSource() {
    return new FakeNode();
  }
  createGain() {
    return Object.assign(new FakeNode(), { gain: { value: 1 } });
  }
  async close() {}
}

const trackStops = vi.fn();
function fakeMicrophone(allowed: boolean) {
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: vi.fn(async () => {
        if (!allowed) throw new DOMException('denied', 'NotAllowedError');
        return { getTracks: () => [{ stop: trackStops }] };
      }),
    },
  });
}

const flush = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
});

beforeEach(() => {
  window.localStorage.clear();
  vi.stubGlobal('AudioContext', FakeAudioContext);
  vi.stubGlobal('AudioWorkletNode', FakeNode);
  URL.createObjectURL = () => 'blob:worklet';
  URL.revokeObjectURL = () => {};
  appStore.setState({
    videoId: 4,
    videoEl: null,
    currentTime: 8.5,
    testPopupOpen: false,
    notification: null,
    instantShadowActive: false,
    subtitles: [
      cueLine(1, 0, 3, 'Good morning everyone'),
      cueLine(2, 4, 8, 'Today we are going to learn about the weather'),
    ],
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  delete window.__VELLUMORA__;
});

async function turnOn() {
  render(<InstantShadowing />);
  act(() => appStore.getState().setInstantShadowActive(true));
  await flush();
}

describe('instant shadowing', () => {
  it('an utterance is matched, stored and shown; none is stored while the test popup is open', async () => {
    fakeMicrophone(true);
    const b = bridge({ instant_shadow_start: () => null, instant_shadow_stop: () => null, instant_shadow_record_attempt: () => ({ xpDelta: 5 }) });
    await turnOn();
    expect(b.called('instant_shadow_start')[0].args).toEqual({ videoId: 4 });
    // The first start shows the headphones hint once and remembers it.
    expect(appStore.getState().notification?.message).toBe('Headphones recommended — speaker audio can leak into the mic and skew scores.');
    expect(window.localStorage.getItem('instant-shadow:headphones-hint-shown')).toBe('1');

    b.emit('instant-shadow:state', { phase: 'listening' });
    expect(screen.getByTestId('is-phase').textContent).toBe('Instant shadowing: listening');

    b.emit('instant-shadow:utterance', { text: "today we're gonna learn about the weather" });
    await flush();
    expect(b.called('instant_shadow_record_attempt')[0].args).toEqual({
      subtitleId: 2,
      videoId: 4,
      accuracy: 100,
      transcript: "today we're gonna learn about the weather",
    });
    expect(screen.getByTestId('is-result-score').textContent).toBe('100% +5 XP');

    act(() => appStore.setState({ testPopupOpen: true }));
    b.emit('instant-shadow:utterance', { text: 'about the weather' });
    await flush();
    expect(b.called('instant_shadow_record_attempt')).toHaveLength(1);

    // Turning it off releases the microphone and stops the back end.
    act(() => appStore.getState().setInstantShadowActive(false));
    await flush();
    expect(trackStops).toHaveBeenCalled();
    expect(b.called('instant_shadow_stop').length).toBeGreaterThan(0);
  });

  it('a failed store says so', async () => {
    fakeMicrophone(true);
    const b = bridge({
      instant_shadow_start: () => null,
      instant_shadow_stop: () => null,
      instant_shadow_record_attempt: () => {
        throw 'db locked';
      },
    });
    await turnOn();
    b.emit('instant-shadow:utterance', { text: 'learn about the weather' });
    await flush();
    expect(appStore.getState().notification?.message).toBe('Failed to save shadowing attempt');
  });

  it.each([
    ['voice chat holds the microphone', 'voice_chat_active', 'Voice chat is using the microphone'],
    ['another error', 'cannot start instant shadowing: no device', 'Instant shadowing error: cannot start instant shadowing: no device'],
  ])('a start refused because %s turns it off with its message', async (_what, error, message) => {
    fakeMicrophone(true);
    const b = bridge({
      instant_shadow_start: () => {
        throw error;
      },
      instant_shadow_stop: () => null,
    });
    await turnOn();
    expect(appStore.getState().notification?.message).toBe(message);
    expect(appStore.getState().instantShadowActive).toBe(false);
    expect(navigator.mediaDevices.getUserMedia).not.toHaveBeenCalled();
    expect(b.called('instant_shadow_frame')).toHaveLength(0);
  });

  it('a missing whisper model opens the model dialog; once a model is taken it turns on again', async () => {
    fakeMicrophone(true);
    let starts = 0;
    const b = bridge({
      instant_shadow_start: () => {
        if (++starts === 1) throw 'multilingual-model-missing';
        return null;
      },
      instant_shadow_stop: () => null,
      check_whisper_setup: () => ({ models: [{ id: 'small', file_name: 'ggml-small.bin', size_mb: 466, downloaded: true }] }),
      set_active_whisper_model: () => null,
    });
    await turnOn();
    expect(appStore.getState().instantShadowActive).toBe(false);
    expect(appStore.getState().notification).toBeNull();
    expect(await screen.findByTestId('whisper-multilingual')).toBeTruthy();
    await act(async () => screen.getByTestId('whisper-use').click());
    await flush();
    expect(b.called('set_active_whisper_model')[0].args).toEqual({ id: 'small' });
    expect(screen.queryByTestId('whisper-use')).toBeNull();
    expect(appStore.getState().instantShadowActive).toBe(true);
    expect(starts).toBe(2);
  });

  it('cancelling the model dialog leaves it off', async () => {
    fakeMicrophone(true);
    bridge({
      instant_shadow_start: () => {
        throw 'no_whisper_model';
      },
      instant_shadow_stop: () => null,
      check_whisper_setup: () => ({ models: [] }),
    });
    await turnOn();
    await act(async () => (await screen.findByTestId('whisper-cancel')).click());
    expect(screen.queryByTestId('whisper-cancel')).toBeNull();
    expect(appStore.getState().instantShadowActive).toBe(false);
  });

  it('"already active" is no failure', async () => {
    fakeMicrophone(true);
    bridge({
      instant_shadow_start: () => {
        throw 'already_active';
      },
      instant_shadow_stop: () => null,
    });
    await turnOn();
    expect(appStore.getState().instantShadowActive).toBe(true);
    expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalled();
  });

  it('a refused microphone stops the back end and says so', async () => {
    fakeMicrophone(false);
    const b = bridge({ instant_shadow_start: () => null, instant_shadow_stop: () => null });
    await turnOn();
    expect(b.called('instant_shadow_stop').length).toBeGreaterThan(0);
    expect(appStore.getState().notification?.message).toBe('Microphone access was denied');
    expect(appStore.getState().instantShadowActive).toBe(false);
  });

  it('an error event turns it off with the error prefix', async () => {
    fakeMicrophone(true);
    const b = bridge({ instant_shadow_start: () => null, instant_shadow_stop: () => null });
    await turnOn();
    b.emit('instant-shadow:error', { message: 'recogniser crashed' });
    expect(appStore.getState().notification?.message).toBe('Instant shadowing error: recogniser crashed');
    expect(appStore.getState().instantShadowActive).toBe(false);
  });
});
