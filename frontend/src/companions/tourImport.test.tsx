// The onboarding tour and the import from the maker's service, against the page's store and fakes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { appStore } from '../store';
import type { Cue, PendingImport } from '../store/types';
import { fakeInvoke } from '../test/fakes';
import { translate } from '../i18n/t';
import { OnboardingTour } from './OnboardingTour';
import { settleModelSetup } from './firstRun';
import { emitPageEvent, TOUR_REPLAY_EVENT } from '../bridge/event';
import { TOUR_SEEN_KEY } from './tour';
import { applyImport, bannerDetail, importRequestFrom, stageImport, stagedCues } from './serviceImport';

const tr = (key: string, vars?: Record<string, string | number>, count?: number) => translate('en', key, vars, count);
const initial = appStore.getState();

afterEach(() => {
  cleanup();
  localStorage.clear();
  appStore.setState(initial, true);
});

describe('onboarding tour', () => {
  // The model set-up has had its turn.
  beforeEach(() => settleModelSetup());
  const title = () => screen.getByTestId('tour-title').textContent;

  it('shows from step 1 until closed, marks it seen, and starts again on a replay', () => {
    render(<OnboardingTour />);
    expect(title()).toBe('Learn by repeating real speech');
    fireEvent.click(screen.getByText('Next'));
    fireEvent.click(screen.getByText('Next'));
    fireEvent.click(screen.getByText('Next'));
    expect(title()).toBe('Play a line, then say it back');
    expect(screen.getByTestId('tour').textContent).toContain('±10s');
    fireEvent.click(screen.getByText('Back'));
    expect(title()).toBe('No subtitles? The app makes them');
    fireEvent.click(screen.getByText('Skip'));
    expect(screen.queryByTestId('tour')).toBeNull();
    expect(localStorage.getItem(TOUR_SEEN_KEY)).toBe('1');

    act(() => emitPageEvent(TOUR_REPLAY_EVENT));
    expect(title()).toBe('Learn by repeating real speech');
  });

  it('is not shown once seen; Escape and "Get started" close it as well', () => {
    localStorage.setItem(TOUR_SEEN_KEY, '1');
    render(<OnboardingTour />);
    expect(screen.queryByTestId('tour')).toBeNull();
    act(() => emitPageEvent(TOUR_REPLAY_EVENT));
    for (let i = 0; i < 6; i++) fireEvent.click(screen.getByTestId('tour-next'));
    expect(title()).toBe('Find anything in a flash');
    expect(screen.getByTestId('tour').textContent).toContain('Ctrl');
    fireEvent.click(screen.getByText('Get started'));
    expect(screen.queryByTestId('tour')).toBeNull();

    localStorage.clear();
    cleanup();
    render(<OnboardingTour />);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByTestId('tour')).toBeNull();
    expect(localStorage.getItem(TOUR_SEEN_KEY)).toBe('1');
  });
});

describe('import requests', () => {
  it.each([
    ['vellumora://import?source=quillmere&src=https%3A%2F%2Fx.test%2Fa.srt&title=Lesson&lang=ko&format=vtt', { src: 'https://x.test/a.srt', title: 'Lesson', lang: 'ko', format: 'vtt' }],
    ['vellumora://import?source=quillmere&src=https://x.test/a.srt', { src: 'https://x.test/a.srt', title: 'Untitled', lang: null, format: null }],
    ['vellumora://import?source=quillmere&src=', null],
    ['vellumora://import?source=elsewhere&src=https://x.test/a.srt', null],
    ['vellumora://auth/callback?code=1', null],
    ['not a link', null],
  ])('%s', (address, expected) => {
    expect(importRequestFrom(address)).toEqual(expected);
  });

  it('stages the fetched text with its size, or says why the fetch failed', async () => {
    const staged: PendingImport[] = [];
    const notices: [string, string][] = [];
    const deps = (invoke: ReturnType<typeof fakeInvoke>) => ({
      invoke,
      tr,
      stage: (p: PendingImport) => staged.push(p),
      notify: (m: string, k: string) => notices.push([m, k]),
      now: () => 42,
    });
    const req = { src: 'https://x.test/a.srt', title: 'Lesson', lang: null, format: null };
    const ok = fakeInvoke({ fetch_remote_text: () => 'x'.repeat(2150) });
    expect(await stageImport(req, deps(ok))).toBe(true);
    expect(ok.calls).toEqual([{ name: 'fetch_remote_text', args: { url: 'https://x.test/a.srt' } }]);
    expect(staged[0]).toMatchObject({ title: 'Lesson', source: 'quillmere', stagedAt: 42 });
    expect(notices[0]).toEqual(["Imported subtitles for 'Lesson' from Quillmere (2.1 KB). Open the video to apply them.", 'info']);

    const refused = fakeInvoke({
      fetch_remote_text: () => {
        throw 'blocked host: private/loopback address';
      },
    });
    expect(await stageImport(req, deps(refused))).toBe(false);
    expect(staged).toHaveLength(1);
    expect(notices[1]).toEqual(['Quillmere subtitle import failed: blocked host: private/loopback address', 'error']);
  });
});

describe('applying an import', () => {
  const srt = '1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n';
  const pending = (over: Partial<PendingImport> = {}): PendingImport => ({
    title: 'Lesson', lang: 'ko', format: null, content: srt, source: 'quillmere', stagedAt: 1, ...over,
  });
  const cue = (id: number, start: number, text: string, second: string | null = null) =>
    ({ id, start_time: start, end_time: start + 1, text, text_secondary: second }) as Cue;

  it('describes what it holds', () => {
    expect(bannerDetail(pending(), stagedCues(pending()).length, tr)).toBe('2 cues · SRT · KO');
    expect(bannerDetail(pending({ content: 'nothing here', lang: null }), 0, tr)).toBe(
      "Couldn't parse any cues (supported formats: SRT · VTT · ASS · JSON)",
    );
  });

  const track = { id: 7, name: 'ko', source: 'imported', lang: 'ko', is_second: true, cues_json: JSON.stringify([{ start: 1, end: 2, text: '안녕' }]) };

  it.each([
    ['a second track that matches', [track], "Saved 2 subtitles from 'Lesson'. Translation re-applied: matched 1 of 2 lines."],
    ['a second track that matches nothing', [{ ...track, cues_json: JSON.stringify([{ start: 50, end: 51, text: 'x' }]) }], "Saved 2 subtitles from 'Lesson'. Translation could not be re-applied (0 of 2 lines matched)."],
    ['no second track, translations lost', [], "Saved 2 subtitles from 'Lesson'. 1 translated line(s) were removed — re-run a translation to restore them."],
  ])('saves the cues and reports %s', async (_what, tracks, message) => {
    const saved = [cue(11, 1, 'Hello'), cue(12, 3, 'World')];
    const invoke = fakeInvoke({
      import_subtitles: () => saved,
      list_subtitle_tracks: () => tracks,
      set_secondary_subtitles: () => [cue(11, 1, 'Hello', '안녕'), cue(12, 3, 'World')],
    });
    let cues: Cue[] = [cue(1, 1, 'old', 'vieux')];
    let cleared = false;
    const out = await applyImport(pending(), 5, {
      invoke, tr, cues: () => cues, currentVideoId: () => 5, setCues: (l) => (cues = l), clear: () => (cleared = true),
    });
    expect(out).toEqual({ ok: true, message });
    expect(invoke.called('import_subtitles')[0].args).toEqual({
      videoId: 5,
      cues: [{ start: 1, end: 2, text: 'Hello' }, { start: 3, end: 4, text: 'World' }],
      sourceTitle: 'Lesson',
    });
    expect(cleared).toBe(true);
    expect(cues.map((c) => c.id)).toEqual([11, 12]);
  });

  it('keeps the import when saving fails, and names a failing track step', async () => {
    let cleared = false;
    const deps = (invoke: ReturnType<typeof fakeInvoke>) => ({
      invoke, tr, cues: () => [], currentVideoId: () => 5, setCues: () => {}, clear: () => (cleared = true),
    });
    const failing = fakeInvoke({ import_subtitles: () => { throw 'disk full'; } });
    expect(await applyImport(pending(), 5, deps(failing))).toEqual({ ok: false, message: 'Failed to save subtitles: disk full' });
    expect(cleared).toBe(false);
    const trackFails = fakeInvoke({ import_subtitles: () => [cue(11, 1, 'Hello')], list_subtitle_tracks: () => { throw 'no table'; } });
    expect((await applyImport(pending(), 5, deps(trackFails))).message).toBe(
      "Saved 1 subtitle from 'Lesson'. Subtitle track operation failed: no table",
    );
  });

  it('does not put the saved cues on another item opened meanwhile', async () => {
    let open = 5;
    let cues: Cue[] = [cue(1, 1, 'other item')];
    const invoke = fakeInvoke({
      import_subtitles: () => {
        open = 6;
        return [cue(11, 1, 'Hello')];
      },
      list_subtitle_tracks: () => [],
    });
    await applyImport(pending(), 5, { invoke, tr, cues: () => cues, currentVideoId: () => open, setCues: (l) => (cues = l), clear: () => {} });
    expect(cues.map((c) => c.text)).toEqual(['other item']);
  });
});
