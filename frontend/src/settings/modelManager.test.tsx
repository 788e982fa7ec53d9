// The model manager: sizes and names as the rows show them, download progress from the
// events, a stopped download kept quiet, and Delete only after its question.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { answerHead, cancelAll, confirmQueue } from '../app/confirm';
import { deferred } from '../test/fakes';
import { ModelManager, formatModelSize, modelNameParts, type EngineEntry } from './ModelManager';

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { cmd: string; args: Record<string, unknown> }[];
let emit: ((payload: unknown) => void) | null;
function install(handlers: Record<string, Handler>) {
  window.__VELLUMORA__ = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `${cmd}: not available in this build`;
      return h(args);
    },
    listen: async (event, handler) => {
      if (event === 'model-download') emit = (payload) => handler({ event, payload } as never);
      return () => {};
    },
  };
}

let catalogue: EngineEntry[];
beforeEach(() => {
  calls = [];
  emit = null;
  catalogue = [
    {
      engine: 'whisper',
      has_binary: true,
      models: [
        { id: 'small.en', display_name: 'Whisper small (en)', size_mb: 466, downloaded: false },
        { id: 'base.en', display_name: 'Whisper base (en)', size_mb: 142, downloaded: true },
      ],
    },
    { engine: 'tts', has_binary: false, models: [] },
  ];
});
afterEach(() => {
  cleanup();
  cancelAll();
  delete window.__VELLUMORA__;
});

describe('model sizes and names', () => {
  it.each([
    [1536, '1.5 GB'],
    [999, '999 MB'],
    [1000, '1.0 GB'],
  ])('%d MB reads %s', (mb, text) => expect(formatModelSize(mb)).toBe(text));

  it.each([
    ['Whisper small (en)', 'Whisper small', 'English'],
    ['Whisper large-v3 (multilingual)', 'Whisper large-v3', 'Any language'],
    ['Qwen 4B (q4_k_m)', 'Qwen 4B', null],
    ['Kokoro', 'Kokoro', null],
  ])('%s', (display, name, language) => expect(modelNameParts(display)).toEqual({ name, language }));
});

describe('model manager', () => {
  it('shows download progress, keeps a stopped download quiet and says when an engine is missing', async () => {
    const download = deferred<null>();
    install({ model_setup_status: () => catalogue, download_model: () => download.promise, cancel_model_download: () => null });
    render(<ModelManager />);
    expect((await screen.findByTestId('model-engine-tts')).textContent).toContain('Engine missing — reinstall the app.');
    fireEvent.click(screen.getByTestId('model-download-small.en'));
    await waitFor(() => expect(emit).not.toBeNull());
    act(() => emit!({ id: 'small.en', downloaded_mb: 100, total_mb: 466, percent: 21.4, stage: 'download' }));
    expect(screen.getByTestId('model-row-small.en').textContent).toContain('Downloading 21%');
    fireEvent.click(screen.getByTestId('model-stop-small.en'));
    await act(async () => download.reject('download cancelled'));
    await screen.findByTestId('model-download-small.en');
    expect(screen.getByTestId('model-row-small.en').querySelector('.error')).toBeNull();
    expect(calls.some((c) => c.cmd === 'cancel_model_download' && c.args.id === 'small.en')).toBe(true);
  });

  it('deletes a downloaded model only after its question, then shows it as downloadable', async () => {
    install({
      model_setup_status: () => catalogue,
      delete_model: ({ id }) => {
        catalogue[0].models = catalogue[0].models.map((m) => (m.id === id ? { ...m, downloaded: false } : m));
        return null;
      },
    });
    render(<ModelManager engines={['whisper']} />);
    expect(screen.queryByTestId('model-engine-tts')).toBeNull();
    fireEvent.click(await screen.findByTestId('model-delete-base.en'));
    await waitFor(() => expect(confirmQueue.getState().queue).toHaveLength(1));
    expect(confirmQueue.getState().queue[0].title).toBe('Delete “Whisper base”?');
    act(() => answerHead('delete'));
    await screen.findByTestId('model-download-base.en');
    expect(calls.filter((c) => c.cmd === 'delete_model')).toHaveLength(1);

  });
});
