// Subtitle generation against a fake shell bridge: what each failure leads to, the model dialog's
// list and preselection, and the retry once a model is ready.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../../../store';
import { installFakeBridge } from '../../../test/fakes';
import { classifyGenerationError, generationFailureText, preselectModel, dialogModels, type WhisperModel } from './rules';
import { GenerationDialog } from './GenerationDialog';
import { t } from '../../../i18n/t';
import './messages';

type Handler = (args: Record<string, unknown>) => unknown;

const CATALOGUE: [string, number][] = [
  ['tiny.en', 75],
  ['base.en', 142],
  ['base', 142],
  ['small.en', 466],
  ['small', 466],
  ['medium.en', 1500],
  ['medium', 1500],
  ['large-v3', 3100],
];
const setup = (downloaded: string[] = []) => ({
  models: CATALOGUE.map(([id, size_mb]) => ({ id, file_name: `ggml-${id}.bin`, size_mb, downloaded: downloaded.includes(id) })),
});

const flush = () => act(async () => {});

function mount(handlers: Record<string, Handler>) {
  const calls = installFakeBridge({ content_langs: () => [], list_subtitle_tracks: () => [], ...handlers });
  let closed = 0;
  render(<GenerationDialog onClose={() => closed++} />);
  return { calls, closed: () => closed };
}

async function startLocal() {
  await flush();
  fireEvent.click(screen.getByTestId('gen-start'));
  await flush();
  await flush();
}

const modelIds = () => Array.from(document.querySelectorAll('[data-testid^="whisper-model-"]')).map((e) => e.getAttribute('data-testid')!.slice(14));
const checked = () => (document.querySelector('input[name="whisper-model"]:checked') as HTMLInputElement | null)?.value;

beforeEach(() => {
  appStore.setState({ notification: null, videoId: 7, selectedMedia: { id: 7, path: '/m/a.mp4', title: 'A' }, subtitles: [] });
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('generation errors', () => {
  it.each([
    ['Error: GENERATION_CANCELLED', { kind: 'cancelled' }],
    ['multilingual-model-missing: ko needs a multilingual model', { kind: 'needs-model', multilingual: true }],
    ['no-model', { kind: 'needs-model', multilingual: false }],
    ['no_whisper_model', { kind: 'needs-model', multilingual: false }],
    ['No Whisper model found in ~/models', { kind: 'needs-model', multilingual: false }],
    ['ffmpeg error: broken', { kind: 'error', message: 'ffmpeg error: broken' }],
  ])('%s', (text, want) => expect(classifyGenerationError(text)).toEqual(want));

  it('a cloud service out of reach is told as such, other failures keep their text', () => {
    const tr = (key: string, vars?: Record<string, string>) => t('en', key, vars);
    expect(generationFailureText(tr, 'Cloud prosody unavailable')).toBe(
      'Cloud transcription could not be reached: this computer may be offline. Check the internet connection and try again, or use Local Whisper.',
    );
    expect(generationFailureText(tr, 'ffmpeg not found')).toBe('Generation failed: ffmpeg not found');
  });

  it('preselects the first downloaded model, else base for multilingual, else tiny.en', () => {
    const models = setup().models as WhisperModel[];
    expect(preselectModel(dialogModels(models, true), true)).toBe('base');
    expect(preselectModel(dialogModels(models, false), false)).toBe('tiny.en');
    const some = setup(['small.en', 'medium']).models as WhisperModel[];
    expect(preselectModel(dialogModels(some, true), true)).toBe('medium');
    expect(preselectModel(dialogModels(some, false), false)).toBe('small.en');
  });

  it('a cancelled run shows nothing and opens no dialog', async () => {
    mount({ generate_subtitles: () => { throw 'GENERATION_CANCELLED'; } });
    await startLocal();
    expect(screen.queryByTestId('gen-error')).toBeNull();
    expect(screen.queryByTestId('whisper-dialog')).toBeNull();
    expect(appStore.getState().notification).toBeNull();
  });

  it('"multilingual-model-missing" opens the model dialog without English-only models, base preselected', async () => {
    mount({ generate_subtitles: () => { throw 'multilingual-model-missing'; }, check_whisper_setup: () => setup() });
    await startLocal();
    expect(screen.getByTestId('whisper-multilingual')).toBeTruthy();
    expect(modelIds()).toEqual(['base', 'small', 'medium', 'large-v3']);
    expect(checked()).toBe('base');
    expect(screen.getByTestId('whisper-download').textContent).toBe('Download (142MB)');
  });

  it('"no-model" with nothing downloaded preselects tiny.en among all models', async () => {
    mount({ generate_subtitles: () => { throw 'no-model'; }, check_whisper_setup: () => setup() });
    await startLocal();
    expect(screen.queryByTestId('whisper-multilingual')).toBeNull();
    expect(modelIds()).toHaveLength(8);
    expect(checked()).toBe('tiny.en');
  });

  it('after a download the run is retried with the same options and its cues replace the main subtitle', async () => {
    let downloaded: string[] = [];
    let runs = 0;
    const { calls } = mount({
      generate_subtitles: () => {
        runs++;
        if (runs === 1) throw 'no-model';
        return [{ id: 1, video_id: 7, start_time: 0, end_time: 1, text: 'Hi' }];
      },
      check_whisper_setup: () => setup(downloaded),
      download_whisper_model: () => {
        downloaded = ['tiny.en'];
        return null;
      },
      set_active_whisper_model: () => null,
    });
    await flush();
    fireEvent.change(screen.getByTestId('gen-language'), { target: { value: '' } });
    await startLocal();
    fireEvent.click(screen.getByTestId('whisper-download'));
    await flush();
    await flush();
    await flush();
    const runsArgs = calls.filter((c) => c.cmd === 'generate_subtitles').map((c) => c.args);
    expect(runsArgs).toEqual([
      { videoId: 7, videoPath: '/m/a.mp4', language: null },
      { videoId: 7, videoPath: '/m/a.mp4', language: null },
    ]);
    expect(calls.find((c) => c.cmd === 'download_whisper_model')?.args).toEqual({ modelId: 'tiny.en' });
    expect(appStore.getState().subtitles.map((c) => c.text)).toEqual(['Hi']);
  });

  it('another failure is shown with its text', async () => {
    mount({ generate_subtitles: () => { throw 'ffmpeg error: broken'; } });
    await startLocal();
    expect(screen.getByTestId('gen-error').textContent).toBe('Generation failed: ffmpeg error: broken');
  });
});
