// The card study settings dialog against a fake shell bridge.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { readLimit, StudySettingsDialog } from './StudySettings';
import '../flowMessages';
import { installFakeBridge } from '../../../test/fakes';
import { t } from '../../../i18n/t';

const tr = (key: string, vars?: Record<string, string | number>) => t('en', key, vars);
const flush = () => act(async () => {});
const status = {
  ttsModels: [{ id: 'kokoro', label: 'Local voice', available: true, hint: '' }],
  voices: [
    { id: 'a', index: 0, label: 'Anna' },
    { id: 'b', index: 3, label: 'Ben' },
  ],
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VELLUMORA__;
});

describe('card study settings', () => {
  it('starts from the active voice, previews what is chosen and sends it all on save', async () => {
    let closed: boolean | null = null;
    const calls = installFakeBridge({ voice_tts_check: () => status, get_active_voice: () => 3, voice_tts_preview: () => null, card_tts_set_spec: () => null, study_limits_set: () => null });
    render(<StudySettingsDialog tr={tr} onClose={(saved) => (closed = saved)} />);
    await flush();
    expect((screen.getByTestId('vss-voice') as HTMLSelectElement).value).toBe('3');
    fireEvent.change(screen.getByTestId('vss-engine'), { target: { value: 'kokoro' } });
    fireEvent.change(screen.getByTestId('vss-speed'), { target: { value: '1.5' } });
    fireEvent.click(screen.getByTestId('vss-preview'));
    await flush();
    expect(calls.find((c) => c.cmd === 'voice_tts_preview')?.args).toMatchObject({ voiceIndex: 3, speed: 1.5, ttsEngine: 'kokoro', accessToken: null });
    fireEvent.change(screen.getByTestId('vss-reviews-per-day'), { target: { value: '50' } });
    fireEvent.click(screen.getByTestId('vss-save'));
    await flush();
    expect(calls.find((c) => c.cmd === 'card_tts_set_spec')?.args).toMatchObject({ engine: 'kokoro', voiceIndex: 3, speed: 1.5 });
    expect(calls.find((c) => c.cmd === 'study_limits_set')?.args).toEqual({ limits: { newPerDay: 20, reviewsPerDay: 50, newOrder: 'afterReviews', newIgnoresReviewLimit: false } });
    expect(closed).toBe(true);
  });

  it('a failed save stays open with the back end text and stores nothing', async () => {
    let closed: boolean | null = null;
    installFakeBridge({ voice_tts_check: () => status, get_active_voice: () => 0, card_tts_set_spec: () => { throw 'Card TTS save: disk full'; } });
    render(<StudySettingsDialog tr={tr} onClose={(saved) => (closed = saved)} />);
    await flush();
    fireEvent.change(screen.getByTestId('vss-reviews-per-day'), { target: { value: '50' } });
    fireEvent.click(screen.getByTestId('vss-save'));
    await flush();
    expect(screen.getByTestId('vss-error').textContent).toBe('Saving the settings failed: Card TTS save: disk full');
    expect(closed).toBeNull();
    expect((screen.getByTestId('vss-save') as HTMLButtonElement).disabled).toBe(false);
    expect(localStorage.getItem('vocab_study_settings_v1')).toBeNull();
  });
});

describe('daily limits typed in the settings', () => {
  it.each([
    ['20', 20],
    [' 0 ', 0],
    ['9999', 9999],
    ['10000', null],
    ['-1', null],
    ['2.5', null],
    ['', null],
  ])('%j reads %j', (text, expected) => {
    expect(readLimit(text, [0, 9999])).toBe(expected);
  });
});
