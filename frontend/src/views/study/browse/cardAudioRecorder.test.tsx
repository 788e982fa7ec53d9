// Recording a card's pronunciation in the card editor, against a fake shell bridge whose recorder
// events the test sends itself.
import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { installFakeBridge } from '../../../test/fakes';
import { CardEditor } from './CardEditor';

type Handler = (args: Record<string, unknown>) => unknown;

function installBridge(over: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    vocab_cached_answer: () => null,
    vocab_deck_list: () => [],
    card_type_list: () => [],
    stop_card_tts: () => null,
    pron_record_start: () => null,
    pron_record_stop: () => null,
    vocab_upload_card_audio: () => null,
    ...over,
  };
  const calls = installFakeBridge(handlers);
  const recorder = (payload: Record<string, unknown>) => act(async () => calls.emit('pron-record:state', payload));
  return { calls, recorder, count: (cmd: string) => calls.called(cmd).length };
}

const flush = () => act(async () => {});
const card = { cardId: 'c1', targetWord: 'harbour', sentence: 'The boats left the harbour.', hasAudioUs: false, hasAudioUk: true };

async function openBack() {
  let saved = 0;
  const view = render(<CardEditor card={card} onClose={() => undefined} onSaved={() => void saved++} />);
  await flush();
  fireEvent.click(screen.getByTestId('editor-tab-back'));
  return { view, saved: () => saved };
}
const recordButton = (accent: string) => screen.getByTestId(`editor-audio-record-${accent}`) as HTMLButtonElement;
const press = async (accent: string) => {
  fireEvent.click(recordButton(accent));
  await flush();
};

afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('recording card audio', () => {
  it('records a take with the back end recorder and stores it for the accent', async () => {
    const b = installBridge();
    const { saved } = await openBack();
    expect(screen.getByTestId('editor-audio-us').textContent).toContain('none');
    await press('us');
    expect(b.count('stop_card_tts')).toBe(1);
    expect(b.count('pron_record_start')).toBe(1);
    expect(recordButton('us').dataset.phase).toBe('listening');
    // One take at a time: the other accent and the uploads wait.
    expect(recordButton('uk').disabled).toBe(true);
    expect((screen.getByTestId('editor-audio-upload-us') as HTMLButtonElement).disabled).toBe(true);
    await b.recorder({ state: 'speaking' });
    expect(recordButton('us').textContent).toBe('Recording… (stop)');
    await b.recorder({ state: 'saved', path: '/rec/take.wav' });
    await flush();
    expect(b.calls.find((c) => c.cmd === 'vocab_upload_card_audio')?.args).toEqual({ cardId: 'c1', accent: 'us', sourcePath: '/rec/take.wav' });
    expect(screen.getByTestId('editor-audio-us').textContent).toContain('recorded');
    expect(recordButton('us').dataset.phase).toBe('idle');
    expect(saved()).toBe(1);
    // Recording again replaces the accent's file: the back end releases the old one.
    await press('us');
    await b.recorder({ state: 'saved', path: '/rec/take2.wav' });
    await flush();
    expect(b.count('vocab_upload_card_audio')).toBe(2);
  });

  it.each([
    ['the take ends before any speech', [{ state: 'cancelled' }], {}, 'No speech was heard. Press Record and say the word.'],
    ['the recorder fails', [{ state: 'error', message: 'No audio input device' }], {}, 'Recording failed: No audio input device'],
    ['storing fails', [{ state: 'saved', path: '/rec/t.wav' }], { vocab_upload_card_audio: () => { throw 'ffmpeg not found — cannot convert the audio'; } }, "Couldn't save the recording: ffmpeg not found — cannot convert the audio"],
    ['the recorder is busy', [], { pron_record_start: () => { throw 'A pronunciation recording is already in progress'; } }, 'Recording failed: A pronunciation recording is already in progress'],
  ] as const)('%s: says why in place and is ready again', async (_what, events, over, message) => {
    const b = installBridge(over as Record<string, Handler>);
    await openBack();
    await press('uk');
    for (const e of events) await b.recorder(e);
    await flush();
    expect(screen.getByTestId('editor-audio-error').textContent).toBe(message);
    expect(recordButton('uk').dataset.phase).toBe('idle');
    expect(screen.getByTestId('editor-audio-uk').textContent).toContain('recorded');
    expect(recordButton('us').disabled).toBe(false);
  });

  it('the learner stops the take; a stop before speech is not an error', async () => {
    const b = installBridge();
    await openBack();
    await press('us');
    await press('us');
    expect(b.count('pron_record_stop')).toBe(1);
    expect(recordButton('us').dataset.phase).toBe('stopping');
    await b.recorder({ state: 'cancelled' });
    expect(screen.queryByTestId('editor-audio-error')).toBeNull();
    expect(recordButton('us').dataset.phase).toBe('idle');
  });

  it('closing the editor mid-take frees the microphone and stores nothing', async () => {
    const b = installBridge();
    const { view } = await openBack();
    await press('us');
    view.unmount();
    await flush();
    expect(b.count('pron_record_stop')).toBe(1);
    await b.recorder({ state: 'saved', path: '/rec/late.wav' });
    expect(b.count('vocab_upload_card_audio')).toBe(0);
  });

  it('ignores recorder events of a take it did not start', async () => {
    const b = installBridge();
    await openBack();
    await b.recorder({ state: 'saved', path: '/rec/shadowing.wav' });
    expect(b.count('vocab_upload_card_audio')).toBe(0);
  });
});

describe('the back of the card', () => {
  it('shows the prepared answer record as its text', async () => {
    installBridge({
      vocab_cached_answer: () => ({ definition: 'A sheltered place for ships.', contextualMeaning: '', exampleSentences: ['We sailed into the harbour.'] }),
    });
    await openBack();
    expect(screen.getByTestId('editor-answer').textContent).toBe('A sheltered place for ships.\nWe sailed into the harbour.');
  });
});
