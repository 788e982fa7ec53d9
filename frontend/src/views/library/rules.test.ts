import { describe, expect, it } from 'vitest';
import { formatBytes } from '../../i18n/format';
import { translate } from '../../i18n/t';
import {
  addResult,
  clickSelection,
  compareItems,
  deletionDetails,
  extensionOf,
  filterItems,
  isAcceptedMedia,
  labelToggle,
  librarySearchHits,
  memoryResult,
  modelLabel,
  nextSort,
  resumePercent,
  sortItems,
  titleFromPath,
  type LibraryItem,
  type SortState,
} from './rules';
import './messages';
import { libraryItemRecord } from '../../test/records';

const tr = (key: string, vars?: Record<string, string | number>, count?: number) => translate('en', key, vars, count);

const item = (id: number, extra: Partial<LibraryItem> = {}): LibraryItem =>
  libraryItemRecord({ id, path: `/m/${id}.mp4`, title: `Item ${id}`, created_at: '2025-01-01 00:00:00', ...extra });

const ids = (list: LibraryItem[]) => list.map((v) => v.id);

describe('sorting the table', () => {
  // 1 and 4 have no duration; 2 and 3 share one, 3 being newer; 5 shares with 6 and both are
  // equally recent, so the smaller id goes first.
  const items = [
    item(1, { duration_secs: null, last_opened_at: 900 }),
    item(2, { duration_secs: 60, last_opened_at: 100 }),
    item(3, { duration_secs: 60, last_opened_at: 200 }),
    item(4, { duration_secs: 0, last_opened_at: 50 }),
    item(6, { duration_secs: 30, last_opened_at: 10 }),
    item(5, { duration_secs: 30, last_opened_at: 10 }),
  ];

  it.each([
    [{ key: 'duration', dir: 'desc' }, [3, 2, 5, 6, 1, 4]],
    [{ key: 'duration', dir: 'asc' }, [5, 6, 3, 2, 1, 4]],
    [{ key: 'recent', dir: 'desc' }, [1, 3, 2, 4, 5, 6]],
    [{ key: 'recent', dir: 'asc' }, [5, 6, 4, 2, 3, 1]],
  ] as [SortState, number[]][])('%j gives %j', (sort, want) => {
    expect(ids(sortItems(items, sort))).toEqual(want);
  });

  it('compares text with the collation, empty texts last, and labels by the first name', () => {
    const named = [item(1, { title: 'banana' }), item(2, { title: '' }), item(3, { title: 'Apple' }), item(4, { title: 'item 10' }), item(5, { title: 'item 9' })];
    expect(ids(sortItems(named, { key: 'name', dir: 'asc' }))).toEqual([3, 1, 5, 4, 2]);
    expect(ids(sortItems(named, { key: 'name', dir: 'desc' }))).toEqual([4, 5, 1, 3, 2]);
    const labelled = [
      item(1, { labels: [{ id: 1, name: 'zeta', color: null }] }),
      item(2),
      item(3, { labels: [{ id: 2, name: 'alpha', color: null }, { id: 1, name: 'zeta', color: null }] }),
    ];
    expect(ids(sortItems(labelled, { key: 'labels', dir: 'asc' }))).toEqual([3, 1, 2]);
  });

  it('sorts memory by membership, newest first among equals', () => {
    const list = [item(1, { last_opened_at: 1 }), item(2, { last_opened_at: 2 }), item(3, { last_opened_at: 3 })];
    expect(ids(sortItems(list, { key: 'memory', dir: 'desc' }, new Set([1])))).toEqual([1, 3, 2]);
    expect(compareItems(list[0], list[0], { key: 'subs', dir: 'desc' })).toBe(0);
  });

  it.each([
    [{ key: 'recent', dir: 'desc' }, 'recent', { key: 'recent', dir: 'asc' }],
    [{ key: 'recent', dir: 'desc' }, 'name', { key: 'name', dir: 'asc' }],
    [{ key: 'name', dir: 'asc' }, 'duration', { key: 'duration', dir: 'desc' }],
    [{ key: 'duration', dir: 'desc' }, 'duration', { key: 'duration', dir: 'asc' }],
    [{ key: 'model', dir: 'desc' }, 'memory', { key: 'memory', dir: 'desc' }],
  ] as [SortState, SortState['key'], SortState][])('from %j choosing %s gives %j', (from, key, want) => {
    expect(nextSort(from, key)).toEqual(want);
  });

  it.each([
    ['ggml-base.en', 'base.en'],
    ['cloud', 'cloud'],
    [null, ''],
    ['my-ggml-x', 'my-ggml-x'],
  ])('model %j shows as %j', (m, want) => {
    expect(modelLabel(m)).toBe(want);
  });
});

describe('accepted files', () => {
  it.each([
    ['/a/Talk.MP4', true],
    ['/a/b.webm', true],
    ['/a/b.mkv', true],
    ['/a/b.opus', true],
    ['/a/b.3g2', true],
    ['/a/b.mka', true],
    ['/a/notes.txt', false],
    ['/a/.mp4', true],
    ['/a.mp4/file', false],
    ['/a/noext', false],
  ])('%s accepted: %s', (path, want) => {
    expect(isAcceptedMedia(path)).toBe(want);
  });

  it.each([
    ['/x/Lesson one.final.mp4', 'Lesson one.final'],
    ['/x/.mp4', 'Untitled'],
    ['C:\\x\\clip.webm', 'clip'],
    ['/x/noext', 'noext'],
  ])('%s is titled %s', (path, want) => {
    expect(titleFromPath(path)).toBe(want);
    expect(extensionOf('/x/A.B.MOV')).toBe('mov');
  });
});

describe('filters', () => {
  const items = [
    item(1, { folder_id: 7, title: 'Morning news', labels: [{ id: 1, name: 'work', color: null }] }),
    item(2, { folder_id: null, title: 'Evening NEWS' }),
    item(3, { folder_id: 7, title: 'Podcast' }),
  ];
  it.each([
    [{ folder: 'all', labelId: null, text: '' }, [1, 2, 3]],
    [{ folder: 'unfiled', labelId: null, text: '' }, [2]],
    [{ folder: 7, labelId: null, text: '' }, [1, 3]],
    [{ folder: 7, labelId: 1, text: '' }, [1]],
    [{ folder: 'all', labelId: null, text: ' news ' }, [1, 2]],
    [{ folder: 7, labelId: null, text: 'news' }, [1]],
  ] as const)('%j keeps %j', (f, want) => {
    expect(ids(filterItems(items, f as Parameters<typeof filterItems>[1]))).toEqual(want);
  });
});

describe('texts made from numbers', () => {
  it.each([
    [2, 0, 'Added 2 to your library', 'success'],
    [2, 1, 'Added 2 · skipped 1 unsupported', 'success'],
    [0, 3, 'Nothing added — 3 unsupported skipped', 'error'],
  ])('added %s, skipped %s: %s', (added, skipped, message, kind) => {
    expect(addResult(added, skipped, tr)).toEqual({ message, kind });
  });

  it.each([
    [{ indexed: 0, skipped: 4, errors: 0 }, 'Memory is already up to date.'],
    [{ indexed: 3, skipped: 0, errors: 0 }, 'Indexed 3 new'],
    [{ indexed: 3, skipped: 2, errors: 1 }, 'Indexed 3 new, 2 unchanged, 1 failed'],
    [{ indexed: 0, skipped: 0, errors: 2 }, 'Indexed 0 new, 2 failed'],
  ])('memory result %j reads %j', (r, want) => {
    expect(memoryResult(r, tr)).toBe(want);
  });

  it('lists both deletion choices, leaving the first out for media already deleted', () => {
    const impact = { total_disk_bytes: 1536, subtitle_count: 12, vocab_card_count: 3, review_log_count: 9, note_embedding_count: 4 };
    const both = deletionDetails(impact, false, tr);
    expect(both[0]).toBe(
      'Remove Media File: Removes the media file(s) (1.5 KB total). Preserves 12 subtitles, 3 vocabulary cards, 9 review records, and your study notes.',
    );
    expect(both[1]).toMatch(/^Delete All Data: Removes the media file\(s\) and also deletes 12 subtitles, .* and 4 note embeddings\./);
    expect(deletionDetails(impact, true, tr)).toEqual([both[1]]);
    expect(deletionDetails(impact, false, tr, false, 'it')[0]).toContain('(1,5 KB total)');
    expect([formatBytes('en', 0), formatBytes('en', 512), formatBytes('en', 5 * 1024 * 1024)]).toEqual(['0 B', '512 B', '5.0 MB']);
    // Each count agrees with its own words.
    const ones = deletionDetails({ total_disk_bytes: 10, subtitle_count: 1, vocab_card_count: 1, review_log_count: 2, note_embedding_count: 1 }, false, tr);
    expect(ones[0]).toContain('Preserves 1 subtitle, 1 vocabulary card, 2 review records, and your study notes.');
    expect(ones[1]).toContain('deletes 1 subtitle, ');
    expect(ones[1]).toContain(', and 1 note embedding.');
  });

  it.each([
    [30, 60, 50],
    [61, 60, 100],
    [0, 60, null],
    [10, null, null],
    [10, 0, null],
  ])('position %s of %s shows %s %%', (pos, dur, want) => {
    expect(resumePercent(pos, dur)).toBe(want);
  });
});

describe('selection', () => {
  const order = [10, 20, 30, 40];
  const sel = (...x: number[]) => new Set(x);

  it.each([
    ['plain click selects one', { selected: sel(10, 20), anchor: 10 }, 30, { toggle: false, range: false }, [30], 30],
    ['Ctrl-click adds', { selected: sel(10), anchor: 10 }, 30, { toggle: true, range: false }, [10, 30], 30],
    ['Ctrl-click removes', { selected: sel(10, 30), anchor: 10 }, 30, { toggle: true, range: false }, [10], 30],
    ['Shift-click extends from the anchor', { selected: sel(20), anchor: 20 }, 40, { toggle: false, range: true }, [20, 30, 40], 20],
    ['Shift-click upwards', { selected: sel(30), anchor: 30 }, 10, { toggle: false, range: true }, [10, 20, 30], 30],
    ['Shift without an anchor selects one', { selected: sel(), anchor: null }, 20, { toggle: false, range: true }, [20], 20],
  ] as const)('%s', (_n, from, id, mods, want, anchor) => {
    const r = clickSelection({ ...from, order }, id, mods);
    expect([...r.selected].sort((a, b) => a - b)).toEqual(want);
    expect(r.anchor).toBe(anchor);
  });

  it('removes a label only when every selected item has it', () => {
    const work = { id: 1, name: 'work', color: null };
    expect(labelToggle([item(1, { labels: [work] }), item(2, { labels: [work] })], 1)).toBe('remove');
    expect(labelToggle([item(1, { labels: [work] }), item(2)], 1)).toBe('add');
    expect(labelToggle([], 1)).toBe('add');
  });

  it('orders search hits: subtitles with a media item, then notes', () => {
    const hits = [
      { kind: 'note', video_id: 1 },
      { kind: 'video', video_id: 2 },
      { kind: 'subtitle', video_id: null },
      { kind: 'study_note', video_id: null },
      { kind: 'subtitle', video_id: 3 },
    ];
    expect(librarySearchHits(hits)).toEqual([hits[4], hits[0], hits[3]]);
  });
});
