import { afterEach, describe, expect, it, vi } from 'vitest';
import { translate } from '../../i18n/t';
import { fakeInvoke } from '../../test/fakes';
import { libraryItemRecord } from '../../test/records';
import type { ConfirmRequest } from '../../shared/confirm';
import { addFiles, afterDelete, askDeleteMany, askDeleteOne, openFileWithRelinkCheck, relinkMissing, type FlowDeps } from './flows';
import type { LibraryItem } from './rules';
import './messages';

const tr = (key: string, vars?: Record<string, string | number>, count?: number) => translate('en', key, vars, count);
const item = (id: number, extra: Partial<LibraryItem> = {}): LibraryItem => libraryItemRecord({ id, path: `/m/${id}.mp4`, title: 'Lesson', ...extra });

function deps(handlers: Parameters<typeof fakeInvoke>[0], answers: (string | null)[] = [], picked: string | null = '/new/Lesson.mp4') {
  const invoke = fakeInvoke(handlers);
  const asked: ConfirmRequest[] = [];
  const alerts: string[] = [];
  const d: FlowDeps = {
    invoke,
    tr,
    openDialog: vi.fn(async () => picked),
    ask: async (r) => {
      asked.push(r);
      return answers.shift() ?? null;
    },
    alert: async (m) => void alerts.push(m),
    impactWaitMs: 300,
  };
  return { d, invoke, asked, alerts };
}

afterEach(() => vi.useRealTimers());

describe('adding files', () => {
  it('skips unsupported names and failed opens, and files new items into the chosen folder', async () => {
    const { d, invoke } = deps({
      open_video: ({ videoPath }) => {
        if (videoPath === '/m/gone.mp4') throw 'MEDIA_MISSING:3';
        return [videoPath === '/m/a.mp4' ? 1 : 2, [], null, false];
      },
      set_video_folder: () => null,
    });
    const r = await addFiles(d, ['/m/a.mp4', '/m/notes.txt', '/m/b.WEBM', '/m/gone.mp4'], 9);
    expect(r).toEqual({ added: 2, skipped: 2, ids: [1, 2] });
    expect(invoke.called('open_video').map((c) => c.args)).toEqual([
      { videoPath: '/m/a.mp4', srtPath: null },
      { videoPath: '/m/b.WEBM', srtPath: null },
      { videoPath: '/m/gone.mp4', srtPath: null },
    ]);
    expect(invoke.called('set_video_folder').map((c) => c.args)).toEqual([
      { videoId: 1, folderId: 9 },
      { videoId: 2, folderId: 9 },
    ]);
  });
});

describe('opening a file through the dialog', () => {
  const candidates = [
    { video_id: 4, title: 'Lesson', old_path: '/old/Lesson.mp4' },
    { video_id: 5, title: 'Lesson (copy)', old_path: '/older/Lesson.mp4' },
  ];

  it('asks about each candidate in turn and adds a new item when all are declined', async () => {
    const { d, invoke, asked } = deps({ find_relink_candidate: () => candidates, open_video: () => [11, [], null, false] }, [null, null]);
    expect(await openFileWithRelinkCheck(d)).toEqual({ kind: 'opened', videoId: 11 });
    expect(asked.map((a) => a.title)).toEqual(['Relink "Lesson"?', 'Relink "Lesson (copy)"?']);
    expect(asked[0].body).toBe(
      'This looks like the moved file for "Lesson" (it was at /old/Lesson.mp4). Relink instead of adding a duplicate?',
    );
    expect(invoke.called('relink_video')).toEqual([]);
    expect(d.openDialog).toHaveBeenCalledWith(expect.objectContaining({ title: 'Open Video or Audio' }));
    const filters = (d.openDialog as ReturnType<typeof vi.fn>).mock.calls[0][0].filters.map((f: { name: string }) => f.name);
    expect(filters).toEqual(['All Media', 'Video', 'Audio']);
  });

  it('relinks on the first yes and asks no further', async () => {
    const { d, invoke, asked } = deps({ find_relink_candidate: () => candidates, relink_video: () => null }, [null, 'relink']);
    expect(await openFileWithRelinkCheck(d)).toEqual({ kind: 'relinked', videoId: 5 });
    expect(invoke.called('relink_video').map((c) => c.args)).toEqual([{ videoId: 5, newPath: '/new/Lesson.mp4' }]);
    expect(invoke.called('open_video')).toEqual([]);
    expect(asked).toHaveLength(2);
  });

  it('does nothing when the dialog is cancelled', async () => {
    const { d, invoke } = deps({}, [], null);
    expect(await openFileWithRelinkCheck(d)).toEqual({ kind: 'cancelled' });
    expect(invoke.calls).toEqual([]);
  });
});

describe('relinking a missing item', () => {
  it('refreshes the row, or takes the new path when the row cannot be read', async () => {
    const missing = item(3, { media_missing: true });
    const fresh = { ...missing, path: '/new/Lesson.mp4', media_missing: false, title: 'fresh' };
    const ok = deps({ relink_video: () => null, get_video_by_id: () => fresh });
    expect(await relinkMissing(ok.d, missing)).toEqual(fresh);
    expect(ok.d.openDialog).toHaveBeenCalledWith(expect.objectContaining({ title: 'Relink "Lesson"' }));
    const unread = deps({ relink_video: () => null, get_video_by_id: () => { throw 'busy'; } });
    expect(await relinkMissing(unread.d, missing)).toMatchObject({ path: '/new/Lesson.mp4', media_missing: false, title: 'Lesson' });
    const refused = deps({ relink_video: () => { throw 'The selected file does not exist.'; } });
    expect(await relinkMissing(refused.d, missing)).toBeNull();
    expect(refused.alerts).toEqual(['The selected file does not exist.']);
  });
});

describe('deleting', () => {
  const impact = { total_disk_bytes: 2048, subtitle_count: 5, vocab_card_count: 1, review_log_count: 2, note_embedding_count: 0 };

  it('offers both choices with Delete All Data armed after 2 s, and only that one for deleted media', async () => {
    const { d, asked } = deps({ get_deletion_impact: () => impact }, ['media_only', 'media_and_data']);
    expect(await askDeleteOne(d, item(1))).toBe('media_only');
    expect(asked[0].title).toBe('Delete "Lesson"');
    expect(asked[0].choices).toEqual([
      { id: 'media_only', label: 'Remove Media File', destructive: true },
      { id: 'media_and_data', label: 'Delete All Data', destructive: true, armDelayMs: 2000 },
    ]);
    expect(asked[0].details).toHaveLength(2);
    expect(await askDeleteOne(d, item(1, { deleted_at: 5 }))).toBe('media_and_data');
    expect(asked[1].choices.map((c) => c.id)).toEqual(['media_and_data']);
    expect(asked[1].details).toHaveLength(1);
  });

  it('shows the warning in place of the details when the impact cannot be read', async () => {
    const { d, asked } = deps({ get_deletion_impact: () => { throw 'db locked'; } });
    expect(await askDeleteOne(d, item(1))).toBeNull();
    expect(asked[0].details).toEqual([
      "Couldn't read what this delete will remove, so the details below are missing. Continue only if you are sure.",
    ]);
  });

  it('waits at most 300 ms for the impacts of several items', async () => {
    vi.useFakeTimers();
    const slow = new Promise(() => {});
    const { d, asked } = deps({ get_deletion_impact: ({ videoId }) => (videoId === 2 ? slow : impact) });
    const pending = askDeleteMany(d, [item(1), item(2)]);
    await vi.advanceTimersByTimeAsync(299);
    expect(asked).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(asked[0]).toMatchObject({ title: 'Delete 2 videos?', details: undefined });
    expect(asked[0].choices.map((c) => c.label)).toEqual(['Remove Media Files', 'Delete All Data']);
    await pending;
  });

  it('keeps a media-only row without its media and drops a fully deleted one', () => {
    const rows = [item(1, { activated_path: '/c/1.mp4' }), item(2)];
    expect(afterDelete(rows, 1, 'media_only', 99)[0]).toMatchObject({ id: 1, activated_path: null, deleted_at: 99 });
    expect(afterDelete(rows, 1, 'media_and_data', 99).map((v) => v.id)).toEqual([2]);
  });
});
