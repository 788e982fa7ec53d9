// The prosody subtitle mode with the real store against a fake shell bridge.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import { cueLine } from '../../../test/records';
import { ProsodyModeToggle, ProsodyText } from './ProsodyMode';

const cue = cueLine(1, 1, 3, 'Hello there');
const words = [
  { id: 1, start_time: 1000, end_time: 1500, text: 'Hello', prosody_json: JSON.stringify({ syllables: [{ text: 'hel', prominence: 1 }, { text: 'lo', prominence: 3 }] }) },
  { id: 2, start_time: 1600, end_time: 2000, text: 'there', prosody_json: JSON.stringify({ syllables: [{ text: 'there', prominence: 1 }] }) },
];

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

let nextVideo = 100;
beforeEach(() => {
  // A fresh media id each time: the words are cached per media.
  appStore.setState({ videoId: ++nextVideo, prosodyViewMode: 'normal', prosodyWordsVersion: 0, selectedMedia: { id: nextVideo, path: '/m/a.mp4' } });
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

function mount() {
  render(
    <>
      <ProsodyModeToggle />
      <ProsodyText cue={cue} />
    </>,
  );
}

describe('prosody subtitle mode', () => {
  it('colours the line by emphasis once switched on', async () => {
    const calls = installFakeBridge({ has_prosody_words: () => true, list_words: () => words });
    mount();
    await settle();
    expect(screen.queryByTestId('pr-line')).toBeNull();
    expect(calls.some((c) => c.cmd === 'list_words')).toBe(false);
    act(() => fireEvent.click(screen.getByTestId('pr-mode-prosody')));
    await settle();
    const spans = [...screen.getByTestId('pr-line').querySelectorAll('[data-emphasis]')];
    expect(spans.map((s) => [s.firstChild?.textContent, s.getAttribute('data-emphasis')])).toEqual([
      ['Hello', '1.00'],
      ['there', '0.00'],
    ]);
    expect(calls.filter((c) => c.cmd === 'list_words')[0].args).toEqual({ videoId: appStore.getState().videoId });
  });

  it('is offered without asking for media made by the cloud prosody recogniser', async () => {
    const calls = installFakeBridge({ list_words: () => words });
    appStore.setState({ selectedMedia: { id: 1, path: '/m/a.mp4', whisper_model: 'cloud-prosody' } });
    mount();
    await settle();
    expect((screen.getByTestId('pr-mode-prosody') as HTMLButtonElement).disabled).toBe(false);
    expect(calls.some((c) => c.cmd === 'has_prosody_words')).toBe(false);
  });

  it('without prosody words the mode cannot be chosen and the text stays plain', async () => {
    installFakeBridge({ has_prosody_words: () => false });
    appStore.setState({ prosodyViewMode: 'prosody' });
    mount();
    await settle();
    expect((screen.getByTestId('pr-mode-prosody') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId('pr-line')).toBeNull();
    expect(screen.getByText('Hello there')).toBeTruthy();
  });
});
