// The first-run model set-up: when it shows, what it recommends for a machine, and its
// downloads one after another against a fake bridge.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { deferred } from '../test/fakes';
import type { EngineEntry } from '../settings/ModelManager';
import { ModelWizard } from './ModelWizard';
import { OnboardingTour } from './OnboardingTour';
import { resetFirstRun } from './firstRun';
import { WIZARD_DONE_KEY, downloadFailure, machineLine, recommend, tierFor, wizardNeeded } from './wizard';

const catalogue = (downloaded: string[] = []): EngineEntry[] => {
  const m = (id: string, display_name: string) => ({ id, display_name, size_mb: 100, downloaded: downloaded.includes(id) });
  return [
    { engine: 'whisper', has_binary: true, models: [m('tiny.en', 'Whisper Tiny (EN)'), m('small.en', 'Whisper Small (EN)'), m('base', 'Whisper Base (multilingual)'), m('small', 'Whisper Small (multilingual)')] },
    { engine: 'llm', has_binary: true, models: [m('qwen35-4b-q4', 'Qwen 3.5 4B (Q4_K_M)'), m('qwen35-9b-q4', 'Qwen 3.5 9B (Q4_K_M)')] },
    { engine: 'tts', has_binary: true, models: [m('kokoro-v1', 'Kokoro 82M (v1.0)')] },
    { engine: 'embed', has_binary: true, models: [m('multilingual-e5-small', 'e5')] },
  ];
};

describe('recommendation', () => {
  it.each([
    [4, 'en', 'low', ['tiny.en', 'kokoro-v1']],
    [4, 'es', 'low', ['base', 'kokoro-v1']],
    [0, 'en', 'mid', ['small.en', 'qwen35-4b-q4', 'kokoro-v1']],
    [8, 'ko', 'mid', ['small', 'qwen35-4b-q4', 'kokoro-v1']],
    [15, 'en', 'mid', ['small.en', 'qwen35-4b-q4', 'kokoro-v1']],
    [16, 'en', 'high', ['small.en', 'qwen35-9b-q4', 'kokoro-v1']],
  ])('%d GB, study language %s: %s tier', (ram, lang, tier, ids) => {
    expect(tierFor(ram)).toBe(tier);
    expect(recommend(catalogue(), ram, lang).models.map((m) => m.id)).toEqual(ids);
  });

  it('keeps only models the catalogue has', () => {
    const only = catalogue().filter((e) => e.engine !== 'llm');
    const rec = recommend(only, 32, 'en');
    expect(rec.models.map((m) => m.id)).toEqual(['small.en', 'kokoro-v1']);
    expect(rec.llm).toBeNull();
  });

  it.each([
    ['Download failed: Could not resolve host: hub', 'Download failed: Could not resolve host: hub. Hint.'],
    ['The disk is full.', 'Download failed: The disk is full. Hint.'],
  ])('a failed download %j is told once, with the network hint', (error, want) => {
    expect(downloadFailure('Download failed: ', error, 'Hint.')).toBe(want);
  });

  it('leaves out the models of an engine missing from this machine', () => {
    const noServer = catalogue().map((e) => (e.engine === 'llm' ? { ...e, has_binary: false } : e));
    const rec = recommend(noServer, 32, 'en');
    expect(rec.models.map((m) => m.id)).toEqual(['small.en', 'kokoro-v1']);
    expect(rec.llm).toBeNull();
  });

  it.each([
    [[], true],
    [['kokoro-v1', 'multilingual-e5-small'], true],
    [['tiny.en'], false],
    [['qwen35-4b-q4'], false],
  ])('downloaded %j: shown %s', (ids, shown) => expect(wizardNeeded(catalogue(ids as string[]))).toBe(shown));

  it.each([
    [{ chip: 'Ryzen 7', ram_gb: 16, gpu: 'Radeon 780M' }, 'Ryzen 7 · 16 GB · Radeon 780M'],
    [{ chip: 'Ryzen 7', ram_gb: 16, gpu: 'Ryzen 7' }, 'Ryzen 7 · 16 GB'],
    [{ chip: '', ram_gb: 0, gpu: '' }, ''],
  ])('machine %j reads %s', (info, text) => expect(machineLine(info)).toBe(text));
});

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { name: string; args: Record<string, unknown> }[];
let emit: ((payload: unknown) => void) | null;
function install(handlers: Record<string, Handler>) {
  window.__VELLUMORA__ = {
    invoke: async (name: string, args: Record<string, unknown> = {}) => {
      calls.push({ name, args });
      const h = handlers[name];
      if (!h) throw `Command ${name} not found`;
      return h(args);
    },
    listen: async (event, handler) => {
      if (event === 'model-download') emit = (payload) => handler({ event, payload } as never);
      return () => {
        emit = null;
      };
    },
  };
}
const base = (engines: EngineEntry[], extra: Record<string, Handler> = {}) => ({
  model_setup_status: () => engines,
  detect_system: () => ({ chip: 'Test CPU', ram_gb: 4, gpu: 'Test CPU' }),
  setting_get: ({ key }: Record<string, unknown>) => (key === 'target_language' ? 'en' : null),
  ...extra,
});

beforeEach(() => {
  calls = [];
  emit = null;
  localStorage.clear();
  resetFirstRun();
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
  localStorage.clear();
});

describe('first-run wizard', () => {
  it('downloads the recommended models one after another, then is done for good', async () => {
    const downloads: Record<string, ReturnType<typeof deferred<null>>> = { 'tiny.en': deferred(), 'kokoro-v1': deferred() };
    install(base(catalogue(), { download_model: ({ id }) => downloads[id as string].promise }));
    render(<ModelWizard />);
    expect((await screen.findByTestId('wizard-machine')).textContent).toBe('Test CPU · 4 GB');
    expect(screen.getByTestId('wizard-reason').textContent).toContain('Low memory');
    expect(screen.getByTestId('wizard-will-download').textContent).toBe('Will download: Whisper Tiny (EN), Kokoro 82M (v1.0)');
    fireEvent.click(screen.getByTestId('wizard-recommended'));
    await waitFor(() => expect(emit).not.toBeNull());
    act(() => emit!({ id: 'tiny.en', percent: 42.7 }));
    expect(screen.getByTestId('wizard-progress').textContent).toBe('Downloading — Whisper Tiny (EN) 42%');
    // Escape does not end the set-up while a download runs.
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByTestId('model-wizard')).toBeTruthy();
    expect(calls.filter((c) => c.name === 'download_model').map((c) => c.args.id)).toEqual(['tiny.en']);
    await act(async () => downloads['tiny.en'].resolve(null));
    await waitFor(() => expect(calls.filter((c) => c.name === 'download_model')).toHaveLength(2));
    await act(async () => downloads['kokoro-v1'].resolve(null));
    await waitFor(() => expect(screen.queryByTestId('model-wizard')).toBeNull());
    expect(localStorage.getItem(WIZARD_DONE_KEY)).toBe('1');

    // Finished once, it never reads the catalogue again.
    cleanup();
    calls = [];
    render(<ModelWizard />);
    await new Promise((r) => setTimeout(r, 20));
    expect(calls).toEqual([]);
  });

  it.each([
    ['disk full', 'Download failed: disk full. Downloading a model needs an internet connection: check it and try again.'],
    ['download cancelled', null],
  ])('a failed download (%s) stays open with %s', async (error, shown) => {
    install(
      base(catalogue(), {
        download_model: () => {
          throw error;
        },
      }),
    );
    render(<ModelWizard />);
    fireEvent.click(await screen.findByTestId('wizard-recommended'));
    await waitFor(() => expect(calls.some((c) => c.name === 'download_model')).toBe(true));
    await waitFor(() => expect((screen.getByTestId('wizard-recommended') as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByTestId('wizard-error')?.textContent ?? null).toBe(shown);
    expect(localStorage.getItem(WIZARD_DONE_KEY)).toBeNull();
  });

  it('does not show once transcription is on this device', async () => {
    install(base(catalogue(['tiny.en'])));
    render(<ModelWizard />);
    await waitFor(() => expect(calls.some((c) => c.name === 'setting_get')).toBe(true));
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByTestId('model-wizard')).toBeNull();
  });

  it('"Choose manually" shows the model manager for three engines; "Back" and "I\'ll do it later"', async () => {
    install(base(catalogue()));
    render(<ModelWizard />);
    fireEvent.click(await screen.findByTestId('wizard-manual'));
    await screen.findByTestId('model-engine-tts');
    expect(screen.queryByTestId('model-engine-embed')).toBeNull();
    expect(screen.getByTestId('model-row-small.en')).toBeTruthy();
    fireEvent.click(screen.getByTestId('wizard-back'));
    fireEvent.click(await screen.findByTestId('wizard-later'));
    expect(screen.queryByTestId('model-wizard')).toBeNull();
    expect(localStorage.getItem(WIZARD_DONE_KEY)).toBe('1');
  });

  it('and the tour take turns: the tour shows, with the focus in it, only once the set-up has closed', async () => {
    install(base(catalogue()));
    render(
      <>
        <ModelWizard />
        <OnboardingTour />
      </>,
    );
    const wizard = await screen.findByTestId('model-wizard');
    expect(screen.queryByTestId('tour')).toBeNull();
    await waitFor(() => expect(wizard.contains(document.activeElement)).toBe(true));
    fireEvent.click(screen.getByTestId('wizard-later'));
    const tour = await screen.findByTestId('tour');
    await waitFor(() => expect(tour.contains(document.activeElement)).toBe(true));
    expect(screen.queryByTestId('model-wizard')).toBeNull();
  });

  it('lets the tour show when it is not needed', async () => {
    install(base(catalogue(['tiny.en'])));
    render(
      <>
        <ModelWizard />
        <OnboardingTour />
      </>,
    );
    await screen.findByTestId('tour');
    expect(screen.queryByTestId('model-wizard')).toBeNull();
  });
});
