import { afterEach, describe, expect, it, vi } from 'vitest';
import { t } from '../i18n/t';
import {
  buildPaletteList,
  createDebouncedSearch,
  PALETTE_ACTIONS,
  recentMedia,
  scoreAction,
  scoreText,
  utcMillis,
  type PaletteAction,
  type PaletteEntry,
} from './palette';
import './messages';

const label = (a: PaletteAction) => t('en', a.labelKey);
const entryOf = (a: PaletteAction, group: PaletteEntry['group']): PaletteEntry => ({ key: a.id, group, label: label(a), action: a });

describe('scoring text against a query', () => {
  it.each([
    ['Dashboard', 'dashboard', 1000],
    ['Dashboard', 'dash', 500],
    ['Toggle subtitle blur', 'sub', 250],
    ['Open media file', 'media', 250],
    ['Back to library', 'lib', 250],
    ['Zoom in (UI)', 'ui', 91],
    ['Settings', 'ttin', 98],
    ['abc', 'xyz', 0],
    ['abc', 'acb', 0],
  ])('%j against %j scores %s', (text, q, want) => {
    expect(scoreText(text, q)).toBe(want);
  });

  it('scores a subsequence 40 + 2 × adjacent − gaps − first position, within 1..49', () => {
    // "Toggle …": t at 0, g at 2 (gap), l at 4 (gap): 40 − 2 = 38.
    expect(scoreText('Toggle repeat', 'tgl')).toBe(38);
    // Adjacent finds add 2 each: t(0) o(1) g(2) e(5, gap) in "togXXe"… 40 + 4 − 1.
    expect(scoreText('togabe', 'toge')).toBe(43);
    // A late first find costs up to 20 and the result never drops below 1.
    expect(scoreText(`${'x'.repeat(30)}a${'y'.repeat(5)}b${'z'.repeat(5)}c`, 'abc')).toBe(18);
  });

  it('"tgl" scores every Toggle label between 1 and 49', () => {
    const toggles = PALETTE_ACTIONS.filter((a) => label(a).startsWith('Toggle'));
    expect(toggles.length).toBeGreaterThan(5);
    for (const a of toggles) {
      const s = scoreAction(label(a), a.keywords, 'tgl');
      expect(s, label(a)).toBeGreaterThanOrEqual(1);
      expect(s, label(a)).toBeLessThanOrEqual(49);
    }
  });

  it('raises a label score to 0.9 × a better keyword score', () => {
    // "Close media" scores 500 on its label; the keyword "unload" gives ⌊0.9 × 1000⌋.
    expect(scoreAction('Close media', ['close media', 'unload'], 'unload')).toBe(900);
    expect(scoreAction('Close media', ['close media'], '  CLOSE ')).toBe(500);
    expect(scoreAction('Anything', undefined, '   ')).toBe(1);
  });
});

describe('the palette list', () => {
  const base = {
    actions: PALETTE_ACTIONS,
    label,
    recentIds: [] as string[],
    recentMedia: [] as PaletteEntry[],
    searchResults: [] as PaletteEntry[],
    entryOf,
  };

  it('"zoom" lists the three zoom actions first', () => {
    const list = buildPaletteList({ ...base, query: 'zoom', layout: 'library' });
    expect(list.map((e) => e.key)).toEqual(['view.zoom-in', 'view.zoom-out', 'view.zoom-reset']);
  });

  it('keeps player actions out of the library layout and library ones out of the player', () => {
    const lib = buildPaletteList({ ...base, query: '', layout: 'library' }).map((e) => e.key);
    const player = buildPaletteList({ ...base, query: '', layout: 'player' }).map((e) => e.key);
    expect(lib).toContain('nav.close-media');
    expect(lib).not.toContain('playback.toggle-play');
    expect(player).toContain('playback.toggle-play');
    expect(player).toContain('nav.back-to-library');
    expect(player).not.toContain('nav.close-media');
  });

  it('shows recent actions, then recent media, then the rest, grouped Recent, Navigation, Playback, View, Search, Data', () => {
    const media: PaletteEntry = { key: 'video:1', group: 'recent', label: 'Lesson' };
    const list = buildPaletteList({ ...base, query: '', layout: 'library', recentIds: ['view.theme-dark', 'nav.chat'], recentMedia: [media] });
    expect(list.slice(0, 3).map((e) => e.key)).toEqual(['view.theme-dark', 'nav.chat', 'video:1']);
    const groups = list.map((e) => e.group).filter((g, i, all) => all.indexOf(g) === i);
    expect(groups).toEqual(['recent', 'navigation', 'view', 'data']);
    expect(list.filter((e) => e.key === 'nav.chat')).toHaveLength(1);
    const search: PaletteEntry = { key: 's1', group: 'search', label: 'hit' };
    const found = buildPaletteList({ ...base, query: 'backup', layout: 'library', searchResults: [search] });
    expect(found.map((e) => e.key)).toEqual(['s1', 'data.backup-now']);
  });
});

describe('recent media', () => {
  it('leaves out deleted and missing items, orders by last opening or else creation (UTC), at most 6', () => {
    const items = [
      { id: 1, path: 'a', last_opened_at: 5000 },
      { id: 2, path: 'b', created_at: '1970-01-01 00:00:06' },
      { id: 3, path: 'c', last_opened_at: 9000, deleted_at: 1 },
      { id: 4, path: 'd', last_opened_at: 9000, media_missing: true },
      { id: 5, path: 'e', created_at: 'garbage' },
      ...[6, 7, 8, 9, 10].map((id) => ({ id, path: String(id), last_opened_at: 1000 + id })),
    ];
    expect(recentMedia(items).map((v) => v.id)).toEqual([2, 1, 10, 9, 8, 7]);
    expect(utcMillis('1970-01-01 00:00:06')).toBe(6000);
    expect(utcMillis('2025-01-01T00:00:00+01:00')).toBe(Date.parse('2024-12-31T23:00:00Z'));
  });
});

describe('debounced search', () => {
  afterEach(() => vi.useRealTimers());

  it('sends nothing under 2 characters, waits after the last change and keeps only the newest answer', async () => {
    vi.useFakeTimers();
    const sent: string[] = [];
    const pending: ((v: string) => void)[] = [];
    const answers: [string, string | null][] = [];
    const errors: string[] = [];
    const s = createDebouncedSearch<string>({
      run: (q) => {
        sent.push(q);
        return new Promise((resolve) => pending.push(resolve));
      },
      onAnswer: (q, a) => answers.push([q, a]),
      onError: (q) => errors.push(q),
      delayMs: 150,
    });
    s.change('a');
    await vi.advanceTimersByTimeAsync(500);
    expect(sent).toEqual([]);
    s.change('ab');
    await vi.advanceTimersByTimeAsync(100);
    s.change(' abc ');
    await vi.advanceTimersByTimeAsync(149);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual(['abc']);
    s.change('abcd');
    await vi.advanceTimersByTimeAsync(150);
    pending[1]('second');
    pending[0]('first');
    await vi.advanceTimersByTimeAsync(0);
    expect(answers).toEqual([['a', null], ['abcd', 'second']]);
    expect(errors).toEqual([]);
  });
});
