// The test popup with the real store, a fake shell bridge whose recorder events the test sends,
// and a signed-out learner.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import { cueLine } from '../../../test/records';
import { TestPopup, useAutoTestPopup } from './TestPopup';

const auth = vi.hoisted(() => ({ token: null as string | null }));
vi.mock('../../../auth', () => ({ getAccessToken: async () => auth.token }));

type Handler = (args: Record<string, unknown>) => unknown;

function bridge(handlers: Record<string, Handler>) {
  const calls = installFakeBridge(handlers);
  const emit = async (event: string, payload: unknown) => {
    await act(async () => {
      calls.emit(event, payload);
      for (let i = 0; i < 20; i++) await Promise.resolve();
    });
  };
  return { emit, called: calls.called };
}

const recorder = (): Record<string, Handler> => ({
  pron_record_start: () => null,
  pron_record_stop: () => null,
  resolve_study_lang: () => 'en',
  content_langs: () => [{ code: 'en', azureLocale: 'en-US', caps: { prosody: true } }],
  pronunciation_save_mock: () => ({ id: 8 }),
  subtitle_shadow_compare: () => ({ pitch: { similarity: 70 }, timing: 40 }),
  pronunciation_set_composite: () => null,
  streak_status: () => ({ streakDays: 1 }),
});

const cues = [cueLine(1, 1, 3, 'One'), cueLine(2, 4, 6, 'Two')];

beforeEach(() => {
  appStore.setState({
    videoId: 4,
    videoEl: null,
    subtitles: cues,
    pronunciationMode: false,
    pronunciationMockMode: true,
    dictationMode: false,
    testPopupOpen: false,
    testPopupActiveTab: 'mock',
    autoPauseMode: false,
    segmentReplayActive: false,
    isPlaying: false,
    hiddenSpeakers: new Set(),
  });
});
afterEach(() => {
  auth.token = null;
  cleanup();
  delete window.__VELLUMORA__;
});

async function openOn(cueId: number, tab?: 'shadowing' | 'mock') {
  render(<TestPopup />);
  act(() => appStore.getState().openTestPopup(cueId, tab));
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const state = () => screen.getByTestId('tp-record').getAttribute('data-state');
const clickMic = () => act(() => fireEvent.click(screen.getByTestId('tp-mic')));

describe('recording a take', () => {
  it('records, stores and scores the take locally in practice mode', async () => {
    const b = bridge(recorder());
    await openOn(1);
    expect(screen.getByTestId('tp-hint').textContent).toBe('Press the mic and repeat after the audio');
    clickMic();
    expect(b.called('pron_record_start')).toHaveLength(1);
    expect(screen.getByTestId('tp-hint').textContent).toBe('Recording… (auto-stops, or click again)');
    await b.emit('pron-record:state', { state: 'speaking' });
    // A second click stops the recorder.
    clickMic();
    expect(b.called('pron_record_stop')).toHaveLength(1);
    await b.emit('pron-record:state', { state: 'saved', path: '/rec/pron_1.wav' });
    expect(state()).toBe('done');
    expect(screen.getByTestId('tp-score').textContent).toBe('Score 60 · fair · partial');
    expect(b.called('pronunciation_save_mock')[0].args).toMatchObject({ subtitleId: 1, videoId: 4, referenceText: 'One', language: 'en-US' });
    expect(b.called('pronunciation_set_composite')[0].args).toEqual({ attemptId: 8, compositeScore: 60 });
    expect(appStore.getState().pronunciationScores[1]).toBe(60);
  });

  it('a cancel stops the recorder and a take it still saves is not scored', async () => {
    const b = bridge(recorder());
    await openOn(1);
    clickMic();
    await b.emit('pron-record:state', { state: 'speaking' });
    act(() => fireEvent.click(screen.getByTestId('tp-cancel')));
    expect(b.called('pron_record_stop')).toHaveLength(1);
    await b.emit('pron-record:state', { state: 'saved', path: '/rec/pron_2.wav' });
    expect(state()).toBe('idle');
    expect(b.called('pronunciation_save_mock')).toHaveLength(0);
    expect(screen.queryByTestId('tp-result')).toBeNull();
  });

  it('shows the recorder error, and "cancelled" returns to idle', async () => {
    const b = bridge(recorder());
    await openOn(1);
    clickMic();
    await b.emit('pron-record:state', { state: 'error', message: 'No default input device' });
    expect(state()).toBe('error');
    expect(screen.getByTestId('tp-error').textContent).toMatch(/^No microphone was found\..*Dictation works without a microphone\.$/);
    clickMic();
    await b.emit('pron-record:state', { state: 'cancelled' });
    expect(state()).toBe('idle');
  });

  it('a recorder that cannot start shows the back end text', async () => {
    const h = recorder();
    delete h.pron_record_start;
    bridge(h);
    await openOn(1);
    clickMic();
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    expect(screen.getByTestId('tp-error').textContent).toBe('pron_record_start: not available in this build');
  });

  it('signed out, a take in the scoring mode is not scored and the popup goes back to idle', async () => {
    appStore.setState({ pronunciationMode: true, pronunciationMockMode: false });
    const b = bridge(recorder());
    await openOn(1, 'shadowing');
    clickMic();
    await b.emit('pron-record:state', { state: 'saved', path: '/rec/pron_3.wav' });
    expect(state()).toBe('idle');
    expect(screen.getByTestId('tp-notice').textContent).toBe('Sign in to score this take.');
    expect(b.called('subtitle_prosody_compare')).toHaveLength(0);
    expect(b.called('pronunciation_save_mock')).toHaveLength(0);
  });

  it('signed in, the take is scored in the cloud with its words coloured by their phonemes', async () => {
    auth.token = 'tok-1';
    appStore.setState({ pronunciationMode: true, pronunciationMockMode: false });
    const b = bridge({
      ...recorder(),
      subtitle_prosody_compare: () => ({
        report: { overall: 77 },
        attempt_id: 21,
        accuracy: 80,
        phoneme_breakdown: [{ text: 'One', phonemes: [{ expected_ipa: 'w', accuracy: 50 }, { expected_ipa: 'ʌn', accuracy: 90 }] }],
      }),
    });
    await openOn(1, 'shadowing');
    clickMic();
    await b.emit('pron-record:state', { state: 'saved', path: '/rec/pron_4.wav' });
    expect(b.called('subtitle_prosody_compare')[0].args).toEqual({ subtitleId: 1, audioPath: '/rec/pron_4.wav', referenceText: 'One', accessToken: 'tok-1' });
    expect(screen.getByTestId('tp-score').textContent).toBe('Score 77 · good · full');
    const word = screen.getByTestId('tp-words').querySelector('span');
    expect([word?.textContent, word?.getAttribute('title')]).toEqual(['One', '/w/ 50']);
    expect(b.called('pronunciation_set_composite')[0].args).toEqual({ attemptId: 21, compositeScore: 77 });
    expect(b.called('pronunciation_save_mock')).toHaveLength(0);
  });

  it('the dictation tab hides the line and marks the checked words', async () => {
    appStore.setState({ dictationMode: true });
    const b = bridge({
      dictation_list_attempts: () => [],
      dictation_submit: () => ({ id: 1, accuracy_score: 50, tokens: [{ ref: 'one', typed: 'one', status: 'correct' }, { ref: null, typed: 'more', status: 'extra' }] }),
      streak_status: () => ({ streakDays: 1 }),
    });
    await openOn(1);
    act(() => fireEvent.click(screen.getByTestId('tp-tab-dictation')));
    expect(screen.queryByTestId('tp-line')).toBeNull();
    const input = screen.getByTestId('tp-dictation-input');
    act(() => fireEvent.change(input, { target: { value: 'one more' } }));
    // Shift+Enter is a line break, not a check.
    act(() => fireEvent.keyDown(input, { key: 'Enter', shiftKey: true }));
    expect(b.called('dictation_submit')).toHaveLength(0);
    await act(async () => {
      fireEvent.keyDown(input, { key: 'Enter' });
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    expect(b.called('dictation_submit')[0].args).toEqual({ subtitleId: 1, videoId: 4, referenceText: 'One', typedText: 'one more' });
    expect(screen.getByTestId('tp-dictation-accuracy').textContent).toBe('Accuracy 50%');
    expect([...screen.getByTestId('tp-dictation-result').querySelectorAll('[data-status]')].map((e) => e.getAttribute('data-status'))).toEqual([
      'correct',
      'extra',
    ]);
  });
});

describe('the automatic popup', () => {
  const stopAt = (t: number) => {
    act(() => appStore.setState({ isPlaying: true, currentTime: t - 0.2 }));
    act(() => appStore.setState({ isPlaying: false, currentTime: t }));
  };

  it('opens for the line auto-pause stopped after, but not after a seek', () => {
    appStore.setState({ autoPauseMode: true });
    renderHook(() => useAutoTestPopup());
    stopAt(3.05);
    expect(appStore.getState()).toMatchObject({ testPopupOpen: true, testPopupSubtitleId: 1, testPopupActiveTab: 'mock' });

    act(() => appStore.getState().closeTestPopup());
    act(() => appStore.setState({ isPlaying: true }));
    act(() => appStore.getState().notifyManualSeek(5.9));
    act(() => appStore.setState({ isPlaying: false, currentTime: 6.02 }));
    expect(appStore.getState().testPopupOpen).toBe(false);
  });

  it('stays shut without auto-pause or away from a line end', () => {
    renderHook(() => useAutoTestPopup());
    stopAt(3.05);
    expect(appStore.getState().testPopupOpen).toBe(false);
    act(() => appStore.setState({ autoPauseMode: true }));
    stopAt(2);
    expect(appStore.getState().testPopupOpen).toBe(false);
  });
});
