// The Data and Help sections against a fake shell bridge: restore waits for its confirmation
// and locks both buttons while it runs, retention asks only when something would go, and Help's
// tour button stays inside the page.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { answerHead, cancelAll, confirmQueue } from '../shared/confirm';
import { appStore } from '../store';
import { deferred } from '../test/fakes';
import { DataSection, backupFileName, formatBytes, indexingStatus } from './DataSection';
import { onPageEvent } from '../bridge/event';
import { HelpSection, TOUR_REPLAY_EVENT } from './HelpSection';

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { cmd: string; args: Record<string, unknown> }[];
function install(handlers: Record<string, Handler>) {
  window.__VELLUMORA__ = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `${cmd}: not available in this build`;
      return h(args);
    },
    listen: async () => () => {},
  };
}
const queued = () => confirmQueue.getState().queue;

beforeEach(() => {
  calls = [];
});
afterEach(() => {
  cleanup();
  cancelAll();
  delete window.__VELLUMORA__;
});

describe('data helpers', () => {
  it('names the backup after the day', () => {
    expect(backupFileName(new Date(2026, 0, 5))).toBe('vellumora-backup-2026-01-05.zip');
  });
  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [3 * 1024 ** 3, '3.00 GB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
  it.each([
    [[], 'settings_index_all', 0],
    [[{ reason: 'missing' }, { reason: 'outdated' }, { reason: 'missing' }], 'settings_index_missing', 2],
    [[{ reason: 'outdated' }], 'settings_index_outdated', 1],
  ])('unindexed %j reads %s', (rows, key, count) => {
    expect(indexingStatus(rows as never)).toEqual({ key, count });
  });
});

describe('data section', () => {
  it('restores only after the confirmation, with both buttons disabled while it runs', async () => {
    const running = deferred<{ entries_restored: number }>();
    install({
      'plugin:dialog|open': () => '/tmp/b.zip',
      backup_restore: () => running.promise,
      convo_retention_get: () => 0,
    });
    render(<DataSection />);
    fireEvent.click(screen.getByTestId('settings-restore'));
    await waitFor(() => expect(queued()).toHaveLength(1));
    expect(queued()[0].title).toBe('Restore from backup?');
    expect(calls.some((c) => c.cmd === 'backup_restore')).toBe(false);
    act(() => answerHead('restore'));
    await waitFor(() => expect((screen.getByTestId('settings-backup') as HTMLButtonElement).disabled).toBe(true));
    expect((screen.getByTestId('settings-restore') as HTMLButtonElement).disabled).toBe(true);
    expect(calls.find((c) => c.cmd === 'backup_restore')?.args).toEqual({ srcPath: '/tmp/b.zip' });
    await act(async () => running.resolve({ entries_restored: 12 }));
    expect(screen.getByTestId('settings-data-status').textContent).toBe(
      'Restore complete. Please restart the app to apply. (12 files)',
    );
    expect((screen.getByTestId('settings-backup') as HTMLButtonElement).disabled).toBe(false);
  });

  it('turning retention on asks only when conversations would be deleted', async () => {
    let count = 0;
    install({
      convo_retention_get: () => 0,
      convo_retention_preview: () => ({ count }),
      convo_retention_set: () => (count ? ['a', 'b'] : []),
    });
    render(<DataSection />);
    const select = await screen.findByTestId('settings-retention-select');
    fireEvent.change(select, { target: { value: '7' } });
    await waitFor(() => expect(calls.some((c) => c.cmd === 'convo_retention_set')).toBe(true));
    expect(queued()).toHaveLength(0);

    count = 2;
    fireEvent.change(select, { target: { value: '14' } });
    await waitFor(() => expect(queued()).toHaveLength(1));
    expect(queued()[0].title).toBe('Delete 2 old conversations?');
    act(() => answerHead('on'));
    expect((await screen.findByTestId('settings-retention-status')).textContent).toBe('Deleted 2 old conversations.');
    expect(calls.filter((c) => c.cmd === 'convo_retention_set').map((c) => c.args.days)).toEqual([7, 14]);
  });
});

describe('help section', () => {
  it('shows the version, replays the tour inside the page and opens the shortcuts', async () => {
    install({ 'plugin:app|version': () => '0.3.0', open_url: () => null });
    render(<HelpSection />);
    expect((await screen.findByText('Version 0.3.0')).textContent).toBe('Version 0.3.0');
    let replays = 0;
    const stop = onPageEvent(TOUR_REPLAY_EVENT, () => replays++);
    fireEvent.click(screen.getByTestId('settings-help-tour'));
    stop();
    expect(replays).toBe(1);
    expect(calls.map((c) => c.cmd)).toEqual(['plugin:app|version']);
    fireEvent.click(screen.getByTestId('settings-help-shortcuts'));
    expect(appStore.getState().settingsSectionRequest).toBe('shortcuts');
    fireEvent.click(screen.getByTestId('settings-oss-source-ffmpeg'));
    await waitFor(() => expect(calls.find((c) => c.cmd === 'open_url')?.args.url).toMatch(/^https:\/\//));
  });

  it('carries the CEFR-J citation and WordNet\'s copyright notice with its disclaimer', async () => {
    install({ 'plugin:app|version': () => '0.3.0' });
    render(<HelpSection />);
    expect(screen.getByTestId('settings-data-cefrj').textContent).toContain(
      'The CEFR-J Wordlist Version 1.5. Compiled by Yukio Tono, Tokyo University of Foreign Studies.',
    );
    const wordnet = screen.getByTestId('settings-data-wordnet').textContent ?? '';
    expect(wordnet).toContain('WordNet 3.0 Copyright 2006 by Princeton University. All rights reserved.');
    expect(wordnet).toContain('THIS SOFTWARE AND DATABASE IS PROVIDED "AS IS"');
  });

  it('lists every version\'s notes, newest first, and writes to support with the version', async () => {
    install({ 'plugin:app|version': () => '0.3.0', open_url: () => null });
    render(<HelpSection />);
    fireEvent.click(screen.getByTestId('settings-help-notes'));
    const versions = [...screen.getByTestId('release-notes').querySelectorAll('h3')].map((h) => h.textContent);
    expect(versions).toEqual(['0.3.0', '0.2.1', '0.2.0', '0.1.9']);
    fireEvent.click(screen.getByText('OK'));
    expect(screen.queryByTestId('release-notes')).toBeNull();
    fireEvent.click(screen.getByTestId('settings-help-support'));
    await waitFor(() => expect(calls.some((c) => c.cmd === 'open_url')).toBe(true));
    expect(calls.find((c) => c.cmd === 'open_url')?.args.url).toMatch(/^mailto:[^?]+\?subject=Vellumora%200\.3\.0$/);
  });
});

describe('the memory index in the Data section', () => {
  it('indexes the listed items one by one with progress, and Stop ends before the next item; the focus stays on the part', async () => {
    const first = deferred<{ indexed: number }>();
    install({
      convo_retention_get: () => 0,
      memory_unindexed_videos: () => [1, 2, 3].map((videoId) => ({ videoId, title: `v${videoId}`, cueCount: 4, reason: 'missing' })),
      memory_index_video: (a) => (a.videoId === 1 ? first.promise : { indexed: 1 }),
    });
    render(<DataSection />);
    const run = await screen.findByTestId('settings-indexing-run');
    run.focus();
    fireEvent.click(run);
    await waitFor(() => expect(screen.getByTestId('settings-indexing-progress').textContent).toBe('Indexing 0 / 3…'));
    const part = screen.getByTestId('settings-indexing');
    expect(document.activeElement).toBe(part);
    const stop = screen.getByTestId('settings-indexing-stop');
    stop.focus();
    fireEvent.click(stop);
    await act(async () => first.resolve({ indexed: 4 }));
    await waitFor(() => expect(screen.queryByTestId('settings-indexing-progress')).toBeNull());
    expect(calls.filter((c) => c.cmd === 'memory_index_video').map((c) => c.args.videoId)).toEqual([1]);
    expect(document.activeElement).toBe(part);
  });

  it.each([
    ['no text-embedding model', 'Failed to load embedding model.onnx: Model file not found: /data/models/model.onnx', true],
    ['another cause', 'embed task join: the task failed', false],
  ])('says the items could not be indexed and, for %s, what is missing', async (_name, error, named) => {
    install({
      convo_retention_get: () => 0,
      memory_unindexed_videos: () => [{ videoId: 1, title: 'v1', cueCount: 4, reason: 'missing' }],
      memory_index_video: () => ({ indexed: 0, skipped: 0, errors: 3, error }),
    });
    render(<DataSection />);
    fireEvent.click(await screen.findByTestId('settings-indexing-run'));
    const failed = await screen.findByTestId('settings-indexing-failed');
    expect(failed.textContent).toBe(
      `1 video could not be indexed.${named ? 'No text-embedding model is installed: download “Multilingual embeddings (e5-small)” in Settings → AI → AI Models.' : ''}`,
    );
  });

  it('rebuilds an under-indexed item and reads the health list again until it is whole', async () => {
    let polls = 0;
    install({
      convo_retention_get: () => 0,
      memory_unindexed_videos: () => [],
      memory_health: () => {
        polls++;
        return [{ videoId: 7, title: 'Talk', metaCount: 10, actualCount: polls >= 3 ? 10 : 2 }];
      },
      memory_reindex_video: () => ({ indexed: 10, errors: 0 }),
    });
    render(<DataSection />);
    fireEvent.click(await screen.findByTestId('settings-health-open'));
    expect((await screen.findByTestId('settings-health-summary')).textContent).toBe('Under-indexed 1 / 1 video');
    fireEvent.click(screen.getByTestId('settings-health-rebuild-7'));
    await waitFor(() => expect(screen.getByTestId('settings-health-result').textContent).toBe('10 indexed'), { timeout: 4000 });
    // The opening read, then two polls until the item caught up.
    expect(polls).toBe(3);
    expect(screen.getByTestId('settings-health-summary').textContent).toBe('Under-indexed 0 / 1 video');
  });
});
