// The library view rendered with the real store against a fake shell bridge.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { appStore } from '../../store';
import { LibraryView } from './LibraryView';
import type { LibraryItem } from './rules';
import { installFakeBridge } from '../../test/fakes';
import { libraryItemRecord } from '../../test/records';

type Handler = (args: Record<string, unknown>) => unknown;

const row = (id: number, title: string, extra: Partial<LibraryItem> = {}): LibraryItem =>
  libraryItemRecord({ id, path: `/m/${title}.mp4`, title, created_at: '2025-01-01 00:00:00', last_opened_at: 1000 + id, subtitle_count: 3, ...extra });

let videos: LibraryItem[];
let labels: { id: number; name: string; color: string | null; video_count: number }[];

const handlers = (): Record<string, Handler> => ({
  get_all_videos: () => videos,
  list_folders: () => [],
  list_labels: () => labels,
  create_label: ({ name }) => {
    labels = [...labels, { id: 9, name: String(name), color: null, video_count: 0 }];
    return 9;
  },
  add_label_to_video: ({ videoId, labelId }) => {
    videos = videos.map((v) => (v.id === videoId ? { ...v, labels: [...v.labels, { id: Number(labelId), name: 'work', color: null }] } : v));
    return null;
  },
  remove_label_from_videos: () => null,
  open_video: ({ videoPath }) => {
    if (String(videoPath).endsWith('gone.mp4')) throw 'MEDIA_MISSING:5';
    return [7, [], null, false];
  },
});

beforeEach(() => {
  window.localStorage.clear();
  videos = [row(1, 'Lesson'), row(2, 'Gone', { media_missing: true })];
  labels = [];
  appStore.setState({ currentView: 'library', libView: 'player', selectedMedia: null, pendingOpenedFiles: [] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VELLUMORA__;
});

async function mount() {
  render(<LibraryView />);
  await screen.findByTestId('lib-row-Lesson');
}

describe('library view', () => {
  it('shows a rejected search as its notice and keeps the table usable', async () => {
    const calls = installFakeBridge(handlers());
    await mount();
    vi.useFakeTimers();
    fireEvent.change(screen.getByTestId('library-search'), { target: { value: 'a' } });
    await act(async () => vi.advanceTimersByTime(500));
    expect(calls.some((c) => c.cmd === 'search_global')).toBe(false);
    fireEvent.change(screen.getByTestId('library-search'), { target: { value: 'ab' } });
    await act(async () => vi.advanceTimersByTime(200));
    expect(calls.filter((c) => c.cmd === 'search_global').map((c) => c.args)).toEqual([{ query: 'ab', limit: 48 }]);
    expect(screen.getByTestId('library-toast').textContent).toContain('search_global: not available in this build');
    // The title filter still applies and rows can be chosen.
    fireEvent.change(screen.getByTestId('library-search'), { target: { value: '' } });
    fireEvent.click(screen.getByTestId('lib-row-Lesson'));
    expect(screen.getByTestId('lib-row-Lesson').getAttribute('aria-selected')).toBe('true');
  });

  it('tells a search hit whose item cannot be read, and stays in the library', async () => {
    installFakeBridge({
      ...handlers(),
      search_global: () => [{ kind: 'subtitle', video_id: 4, seek_secs: 12, primary: 'a line', secondary: null }],
      get_video_by_id: () => {
        throw 'database is locked';
      },
    });
    await mount();
    vi.useFakeTimers();
    fireEvent.change(screen.getByTestId('library-search'), { target: { value: 'line' } });
    await act(async () => vi.advanceTimersByTime(200));
    vi.useRealTimers();
    fireEvent.click(within(await screen.findByTestId('library-search-results')).getByText('a line'));
    await act(async () => {});
    expect(screen.getByTestId('library-toast').textContent).toContain('database is locked');
    expect(appStore.getState().currentView).toBe('library');
  });

  it('opens a row with Enter, but not one whose media is missing', async () => {
    installFakeBridge(handlers());
    await mount();
    const table = screen.getByTestId('library-table');
    fireEvent.click(screen.getByTestId('lib-row-Gone'));
    fireEvent.keyDown(table, { key: 'Enter' });
    expect(appStore.getState().currentView).toBe('library');
    expect(within(screen.getByTestId('lib-row-Gone')).getByTestId('badge-relink').textContent).toBe('Relink');
    // Newest first: "Gone" is the first row, "Lesson" the next.
    fireEvent.keyDown(table, { key: 'ArrowDown' });
    expect(screen.getByTestId('lib-row-Lesson').getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(table, { key: 'Enter' });
    expect(appStore.getState()).toMatchObject({ currentView: 'player', selectedMedia: { id: 1, title: 'Lesson' } });
  });

  it('adds handed-over files and reports what was skipped', async () => {
    const calls = installFakeBridge(handlers());
    await mount();
    await act(async () => appStore.getState().setPendingOpenedFiles(['/m/new.mp4', '/m/notes.txt', '/m/gone.mp4']));
    await screen.findByText('Added 1 · skipped 2 unsupported');
    expect(calls.filter((c) => c.cmd === 'open_video')).toHaveLength(2);
    expect(appStore.getState().pendingOpenedFiles).toEqual([]);
  });

  it('offers to create a new label in the editor and adds it to the item', async () => {
    const calls = installFakeBridge(handlers());
    await mount();
    fireEvent.click(within(screen.getByTestId('lib-row-Lesson')).getByTestId('row-menu-button'));
    fireEvent.click(within(screen.getByTestId('row-menu')).getByText('Edit Labels'));
    const editor = screen.getByTestId('label-editor');
    expect(within(editor).getByRole('heading').textContent).toBe('Labels for "Lesson"');
    fireEvent.change(within(editor).getByTestId('label-editor-input'), { target: { value: 'work' } });
    const create = within(editor).getByTestId('label-create');
    expect(create.textContent).toBe('+ Create "work"');
    await act(async () => void fireEvent.click(create));
    expect(calls.find((c) => c.cmd === 'create_label')?.args).toEqual({ name: 'work', color: null });
    expect(calls.find((c) => c.cmd === 'add_label_to_video')?.args).toEqual({ videoId: 1, labelId: 9 });
    expect(within(screen.getByTestId('lib-row-Lesson')).getByText('work')).toBeTruthy();
  });
});

describe('the library\'s memory items', () => {
  it('saves an item to memory with progress from its events, then offers update and removal', async () => {
    let indexedIds: number[] = [];
    let finish: (v: unknown) => void = () => undefined;
    const calls = installFakeBridge({
      ...handlers(),
      memory_get_indexed_video_ids: () => indexedIds,
      memory_index_video: () => new Promise((ok) => (finish = ok)),
      memory_delete_video: () => {
        indexedIds = [];
        return null;
      },
    });
    await mount();
    const menu = () => {
      fireEvent.click(within(screen.getByTestId('lib-row-Lesson')).getByTestId('row-menu-button'));
      return within(screen.getByTestId('row-menu'));
    };
    fireEvent.click(menu().getByText('Save to Memory'));
    expect(screen.getByTestId('library-toast').textContent).toContain('Indexing memory…');
    await act(async () => calls.emit('memory:progress', { videoId: 2, processed: 1, total: 9, phase: 'embedding' }));
    expect(screen.getByTestId('library-toast').textContent).not.toContain('1/9');
    await act(async () => calls.emit('memory:progress', { videoId: 1, processed: 3, total: 9, phase: 'embedding' }));
    expect(screen.getByTestId('library-toast').textContent).toContain('Indexing memory… 3/9');
    indexedIds = [1];
    await act(async () => finish({ indexed: 5, skipped: 2, errors: 0 }));
    expect(screen.getByTestId('library-toast').textContent).toContain('Indexed 5 new, 2 unchanged');
    fireEvent.click(menu().getByText('Remove from Memory'));
    await act(async () => undefined);
    expect(calls.called('memory_delete_video')[0].args).toEqual({ videoId: 1 });
    expect(screen.getByTestId('library-toast').textContent).toContain('Memory removed for this video.');
    expect(menu().getByText('Save to Memory')).toBeTruthy();
  });
});
