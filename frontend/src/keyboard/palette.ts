// The command palette's rules: its fixed actions, the scoring of actions against the query,
// the recent media, and the grouped list it shows.
import type { Layout } from '../shared/extensions';
import type { MediaItem } from '../store/types';
import type { SearchHit } from '../api/search';
export type { SearchHit };

export type PaletteGroup = 'recent' | 'navigation' | 'playback' | 'data' | 'view' | 'search';

export interface PaletteAction {
  id: string;
  group: Exclude<PaletteGroup, 'recent' | 'search'>;
  labelKey: string;
  // A registry action (its current combination is shown) or literal tokens.
  shortcut?: { registry: string } | { tokens: string[] };
  keywords?: string[];
  only?: Layout;
}

const nav = (id: string, labelKey: string, only?: Layout): PaletteAction => ({ id, group: 'navigation', labelKey, only });
const play = (id: string, labelKey: string, registry: string, keywords?: string[]): PaletteAction => ({
  id,
  group: 'playback',
  labelKey,
  shortcut: { registry },
  keywords,
  only: 'player',
});

export const PALETTE_ACTIONS: readonly PaletteAction[] = [
  nav('nav.player', 'nav_player'),
  nav('nav.chat', 'nav_chat'),
  nav('nav.card', 'nav_card'),
  nav('nav.speaker', 'nav_speaker'),
  nav('nav.dashboard', 'nav_dashboard'),
  nav('nav.settings', 'nav_settings'),
  nav('nav.back-to-library', 'back_to_library', 'player'),
  { id: 'nav.close-media', group: 'navigation', labelKey: 'cmd_close_media', keywords: ['close media', 'unload', 'release'], only: 'library' },
  play('playback.toggle-play', 'cmd_toggle_play', 'player.play-pause'),
  play('playback.toggle-repeat', 'cmd_toggle_repeat', 'player.repeat'),
  play('playback.toggle-subtitles', 'cmd_toggle_subtitles', 'player.subtitle-visibility'),
  play('playback.toggle-blur', 'sc_toggle_subtitle_blur', 'player.blur', ['blur', 'hide']),
  play('playback.toggle-autopause', 'cmd_toggle_autopause', 'player.auto-pause', ['auto', 'pause']),
  play('playback.toggle-speed-ladder', 'cmd_toggle_speed_ladder', 'player.speed-ladder', ['speed', 'ladder']),
  play('playback.clear-loop', 'cmd_clear_loop', 'player.loop-clear', ['loop', 'ab', 'clear']),
  play('playback.mute', 'sc_mute', 'player.mute', ['mute', 'volume', 'sound']),
  play('playback.fullscreen', 'sc_fullscreen', 'player.fullscreen', ['fullscreen']),
  play('playback.speed-up', 'cmd_speed_up', 'player.speed-up', ['speed', 'faster']),
  play('playback.frame-back', 'sc_frame_back', 'player.frame-back', ['frame', 'step', 'back']),
  play('playback.frame-forward', 'sc_frame_fwd', 'player.frame-forward', ['frame', 'step', 'forward']),
  play('playback.speed-down', 'cmd_speed_down', 'player.speed-down', ['speed', 'slower']),
  { id: 'data.open-file', group: 'data', labelKey: 'cmd_open_file', keywords: ['open', 'import', 'file', 'media'] },
  { id: 'data.show-shortcuts', group: 'data', labelKey: 'cmd_show_shortcuts', shortcut: { tokens: ['?'] }, keywords: ['shortcuts', 'keyboard', 'keys', 'help'] },
  { id: 'data.backup-now', group: 'data', labelKey: 'cmd_backup_now', keywords: ['backup'] },
  { id: 'data.open-logs', group: 'data', labelKey: 'cmd_open_logs', keywords: ['logs', 'log'] },
  { id: 'data.check-updates', group: 'data', labelKey: 'cmd_check_updates', keywords: ['update', 'upgrade', 'version'] },
  { id: 'view.toggle-waveform', group: 'view', labelKey: 'cmd_toggle_waveform', only: 'player' },
  { id: 'view.toggle-pro-mode', group: 'view', labelKey: 'cmd_toggle_pro_mode', only: 'player' },
  { id: 'view.zoom-in', group: 'view', labelKey: 'cmd_zoom_in', shortcut: { tokens: ['mod', '+'] }, keywords: ['zoom', 'bigger', 'larger'] },
  { id: 'view.zoom-out', group: 'view', labelKey: 'cmd_zoom_out', shortcut: { tokens: ['mod', '−'] }, keywords: ['zoom', 'smaller'] },
  { id: 'view.zoom-reset', group: 'view', labelKey: 'cmd_zoom_reset', shortcut: { tokens: ['mod', '0'] }, keywords: ['zoom', 'reset', '100'] },
  { id: 'view.theme-light', group: 'view', labelKey: 'cmd_theme_light' },
  { id: 'view.theme-dark', group: 'view', labelKey: 'cmd_theme_dark' },
  { id: 'view.theme-system', group: 'view', labelKey: 'cmd_theme_system' },
];

export const isAvailable = (a: PaletteAction, layout: Layout) => !a.only || a.only === layout;

// The score of `text` against a trimmed, lower-case query: 1,000 exact, 500 prefix, 250 when a
// word (split at white space, "-" and "/") starts with it, 100 − min(position, 50) for a
// substring, else a subsequence score in 1..49, or 0 for no match.
export function scoreText(text: string, query: string): number {
  const t = text.toLowerCase();
  if (!query) return 1;
  if (t === query) return 1000;
  if (t.startsWith(query)) return 500;
  if (t.split(/[\s\-/]+/).some((w) => w.startsWith(query))) return 250;
  const at = t.indexOf(query);
  if (at >= 0) return 100 - Math.min(at, 50);
  let pos = 0;
  let first = -1;
  let prev = -2;
  let contiguous = 0;
  let gaps = 0;
  for (const ch of query) {
    const found = t.indexOf(ch, pos);
    if (found < 0) return 0;
    if (first < 0) first = found;
    else if (found === prev + 1) contiguous += 1;
    else gaps += 1;
    prev = found;
    pos = found + 1;
  }
  return Math.min(49, Math.max(1, 40 + 2 * contiguous - gaps - Math.min(first, 20)));
}

// An action's score: the label's, raised to ⌊0.9 × a keyword's score⌋ when that is higher.
export function scoreAction(label: string, keywords: readonly string[] | undefined, rawQuery: string): number {
  const q = rawQuery.trim().toLowerCase();
  if (!q) return 1;
  let best = scoreText(label, q);
  for (const k of keywords ?? []) {
    const s = Math.floor(0.9 * scoreText(k, q));
    if (s > 0 && s > best) best = s;
  }
  return best;
}

// Date and time text read as UTC ("2025-03-10 12:00:00"); unreadable = 0.
export function utcMillis(text: unknown): number {
  if (typeof text !== 'string' || !text) return 0;
  const iso = text.includes('T') ? text : text.replace(' ', 'T');
  const zoned = /(Z|[+-]\d\d:?\d\d)$/.test(iso) ? iso : `${iso}Z`;
  const ms = Date.parse(zoned);
  return Number.isFinite(ms) ? ms : 0;
}

export interface LibraryRow extends MediaItem {
  created_at?: string;
  last_opened_at?: number | null;
  deleted_at?: number | null;
  media_missing?: boolean;
}

export function recency(item: LibraryRow): number {
  return typeof item.last_opened_at === 'number' ? item.last_opened_at : utcMillis(item.created_at);
}

// Items that are neither deleted nor missing, newest first, at most `n`.
export function recentMedia<T extends LibraryRow>(items: readonly T[], n = 6): T[] {
  return items
    .filter((v) => !v.deleted_at && !v.media_missing)
    .map((v) => ({ v, r: recency(v) }))
    .sort((a, b) => b.r - a.r)
    .slice(0, n)
    .map((x) => x.v);
}

export interface PaletteEntry {
  key: string;
  group: PaletteGroup;
  label: string;
  hint?: string;
  shortcut?: string;
  action?: PaletteAction;
  run?: () => void | Promise<void>;
}

const GROUP_ORDER: PaletteGroup[] = ['recent', 'navigation', 'playback', 'view', 'search', 'data'];

// The list shown: with an empty query the recent actions, the recent media and then the other
// available actions in their order; with a query the matching actions by descending score
// (ties in list order), then the search results. Shown grouped in the fixed group order.
export function buildPaletteList(o: {
  query: string;
  actions: readonly PaletteAction[];
  layout: Layout;
  label: (a: PaletteAction) => string;
  recentIds: readonly string[];
  recentMedia: PaletteEntry[];
  searchResults: PaletteEntry[];
  entryOf: (a: PaletteAction, group: PaletteGroup) => PaletteEntry;
}): PaletteEntry[] {
  const available = o.actions.filter((a) => isAvailable(a, o.layout));
  const q = o.query.trim();
  let list: PaletteEntry[];
  if (!q) {
    const recent = o.recentIds
      .map((id) => available.find((a) => a.id === id))
      .filter((a): a is PaletteAction => !!a)
      .map((a) => o.entryOf(a, 'recent'));
    const rest = available.filter((a) => !o.recentIds.includes(a.id)).map((a) => o.entryOf(a, a.group));
    list = [...recent, ...o.recentMedia, ...rest];
  } else {
    const scored = available
      .map((a, i) => ({ a, i, s: scoreAction(o.label(a), a.keywords, q) }))
      .filter((x) => x.s > 0)
      .sort((x, y) => y.s - x.s || x.i - y.i)
      .map((x) => o.entryOf(x.a, x.a.group));
    list = [...scored, ...o.searchResults];
  }
  // A stable grouping keeps each group's own order.
  return GROUP_ORDER.flatMap((g) => list.filter((e) => e.group === g));
}

export const SEARCH_KIND_KEYS: Record<string, string> = {
  video: 'cmd_kind_video',
  subtitle: 'cmd_kind_subtitle',
  note: 'cmd_kind_note',
  study_note: 'cmd_kind_study_note',
  vocab: 'cmd_kind_vocab',
  speaker: 'cmd_kind_speaker',
};

// One hit of `search_global`.
export function searchHint(hit: SearchHit, kindName: string): string {
  return [kindName, hit.secondary, hit.snippet].filter((p) => typeof p === 'string' && p.length > 0).join(' · ');
}

// Each query waits `delayMs` after the last change and needs at least 2 characters; only the
// answer to the newest query is used.
export function createDebouncedSearch<T>(o: {
  run: (query: string) => Promise<T>;
  // null for a query too short to send.
  onAnswer: (query: string, answer: T | null) => void;
  onError: (query: string, error: unknown) => void;
  onBusy?: (busy: boolean) => void;
  delayMs: number;
  minLength?: number;
}) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let seq = 0;
  const min = o.minLength ?? 2;
  return {
    change(raw: string) {
      const q = raw.trim();
      if (timer) clearTimeout(timer);
      timer = null;
      const mine = ++seq;
      if (q.length < min) {
        o.onBusy?.(false);
        o.onAnswer(q, null);
        return;
      }
      timer = setTimeout(() => {
        timer = null;
        o.onBusy?.(true);
        o.run(q).then(
          (answer) => {
            if (mine !== seq) return;
            o.onBusy?.(false);
            o.onAnswer(q, answer);
          },
          (e) => {
            if (mine !== seq) return;
            o.onBusy?.(false);
            o.onError(q, e);
          },
        );
      }, o.delayMs);
    },
    cancel() {
      if (timer) clearTimeout(timer);
      timer = null;
      seq += 1;
    },
  };
}
