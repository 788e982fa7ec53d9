// The model manager: sizes and names as the rows show them, download progress from the
// events, a stopped download kept quiet, and Delete only after its question.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { answerHead, cancelAll, confirmQueue } from '../shared/confirm';
import { deferred } from '../test/fakes';
import { ModelManager, deviceSummary, formatModelSize, modelNameParts, type EngineEntry } from './ModelManager';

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

  it('writes sizes with the interface language decimal mark', () => expect(formatModelSize(1536, 'it')).toBe('1,5 GB'));

  it.each([
    ['Whisper small (en)', 'Whisper small', 'settings_model_lang_en'],
    ['Whisper large-v3 (multilingual)', 'Whisper large-v3', 'settings_model_lang_any'],
    ['Qwen 4B (q4_k_m)', 'Qwen 4B', null],
    ['Kokoro', 'Kokoro', null],
  ])('%s', (display, name, language) => expect(modelNameParts(display)).toEqual({ name, language }));
});

describe('model manager', () => {
  it('shows download progress, keeps a stopped download quiet and says when an engine is missing', async () => {
    const download = deferred<null>();
    install({ model_setup_status: () => catalogue, download_model: () => download.promise, cancel_model_download: () => null });
    render(<ModelManager />);
    expect((await screen.findByTestId('model-engine-tts')).textContent).toContain('Engine missing: its program is not installed on this machine. See “Local language models” in the README');
    fireEvent.click(screen.getByTestId('model-more-whisper'));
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

  it('sums up what is here, folds away what is not and shows our own descriptions', async () => {
    catalogue.push({
      engine: 'llm',
      has_binary: true,
      models: [{ id: 'qwen35-4b-q4', display_name: 'Qwen 3.5 4B (Q4_K_M)', description: 'catalogue text', size_mb: 2873, downloaded: true }],
    });
    catalogue[0].models.push({ id: 'custom', display_name: 'Custom', description: 'Its own text.', size_mb: 10, downloaded: true });
    install({ model_setup_status: () => catalogue });
    render(<ModelManager />);
    expect((await screen.findByTestId('model-summary-count')).textContent).toBe('3 models downloaded · 3.0 GB on disk');
    expect(screen.getByTestId('model-summary').textContent).toContain('Captions 152 MB');
    expect(screen.getByTestId('model-summary').textContent).toContain('Chat 2.8 GB');
    expect(screen.queryByTestId('model-row-small.en')).toBeNull();
    fireEvent.click(screen.getByTestId('model-more-whisper'));
    expect(screen.getByTestId('model-row-small.en')).toBeTruthy();
    expect(screen.getByTestId('model-more-whisper').textContent).toBe("Hide models you don't have");
    expect(screen.getByTestId('model-row-qwen35-4b-q4').textContent).toContain('A light chat model');
    expect(screen.getByTestId('model-row-qwen35-4b-q4').textContent).not.toContain('catalogue text');
    expect(screen.getByTestId('model-row-custom').textContent).toContain('Its own text.');
  });

  it('the first-run form shows every model and no summary', async () => {
    install({ model_setup_status: () => catalogue });
    render(<ModelManager engines={['whisper']} setup />);
    await screen.findByTestId('model-row-small.en');
    expect(screen.queryByTestId('model-summary')).toBeNull();
    expect(screen.queryByTestId('model-more-whisper')).toBeNull();
  });

  it('a voice that cannot be set goes back to the previous one with the error', async () => {
    catalogue[1] = { engine: 'tts', has_binary: true, models: [{ id: 'kokoro-v1', display_name: 'Kokoro 82M (v1.0)', size_mb: 86, downloaded: true, active: true }] };
    install({
      model_setup_status: () => catalogue,
      voice_tts_check: () => ({ kokoroVoices: [{ id: 'af_heart', index: 0, label: 'Heart' }, { id: 'am_adam', index: 5, label: 'Adam' }] }),
      get_active_voice: () => 5,
      set_active_voice: () => {
        throw 'voice file missing';
      },
    });
    render(<ModelManager engines={['tts']} />);
    const select = (await screen.findByTestId('model-voice')) as HTMLSelectElement;
    expect(select.value).toBe('5');
    fireEvent.change(select, { target: { value: '0' } });
    await screen.findByText('voice file missing');
    expect(select.value).toBe('5');
    expect(calls.find((c) => c.cmd === 'set_active_voice')?.args).toEqual({ voiceIndex: 0 });
  });

  it('an empty device reads "Nothing downloaded"', () => {
    expect(deviceSummary([{ engine: 'whisper', has_binary: true, models: [{ id: 'a', display_name: 'A', size_mb: 5 }] }])).toEqual({
      count: 0,
      totalMb: 0,
      byEngine: [],
    });
  });
});
