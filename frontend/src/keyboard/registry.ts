// The player's rebindable shortcuts with the learner's overrides, and the matching of key
// presses against them. The player view calls `matchShortcut` and performs the action.
import { browserStorage, isPlainObject, type KeyValueStorage } from '../store/storage';
import { comboFromEvent, displayText, displayTokens, isLetter, isMacPlatform, parseCombo, type KeyPress } from './combo';

export interface ShortcutAction {
  id: string;
  defaults: string[];
  descKey: string;
  // Shift held on a letter key still matches unless the action is strict about it.
  strictShift?: boolean;
}

export const PLAYER_SHORTCUTS: readonly ShortcutAction[] = [
  { id: 'player.play-pause', defaults: ['space'], descKey: 'sc_play_pause' },
  { id: 'player.seek-forward', defaults: ['arrowright'], descKey: 'sc_seek_fwd' },
  { id: 'player.seek-back', defaults: ['arrowleft'], descKey: 'sc_seek_back' },
  { id: 'player.next-cue', defaults: ['mod+arrowright'], descKey: 'sc_next_sub' },
  { id: 'player.prev-cue', defaults: ['mod+arrowleft'], descKey: 'sc_prev_sub' },
  { id: 'player.repeat', defaults: ['r'], descKey: 'cmd_toggle_repeat' },
  { id: 'player.subtitle-visibility', defaults: ['s', 'v'], descKey: 'cmd_toggle_subtitles' },
  { id: 'player.blur', defaults: ['b'], descKey: 'sc_toggle_subtitle_blur', strictShift: true },
  { id: 'player.speed-down', defaults: ['['], descKey: 'cmd_speed_down' },
  { id: 'player.speed-up', defaults: [']'], descKey: 'cmd_speed_up' },
  { id: 'player.loop-in', defaults: ['i'], descKey: 'sc_loop_in' },
  { id: 'player.loop-out', defaults: ['o'], descKey: 'sc_loop_out' },
  { id: 'player.loop-clear', defaults: ['shift+l'], descKey: 'cmd_clear_loop' },
  { id: 'player.auto-pause', defaults: ['a'], descKey: 'cmd_toggle_autopause' },
  { id: 'player.speed-ladder', defaults: ['p'], descKey: 'cmd_toggle_speed_ladder' },
  { id: 'player.test-popup', defaults: ['mod+t'], descKey: 'sc_test_popup' },
  { id: 'player.frame-back', defaults: [','], descKey: 'sc_frame_back' },
  { id: 'player.frame-forward', defaults: ['.'], descKey: 'sc_frame_fwd' },
  { id: 'player.volume-up', defaults: ['arrowup'], descKey: 'sc_volume_up' },
  { id: 'player.volume-down', defaults: ['arrowdown'], descKey: 'sc_volume_down' },
  { id: 'player.mute', defaults: ['m'], descKey: 'sc_mute' },
  { id: 'player.fullscreen', defaults: ['f'], descKey: 'sc_fullscreen' },
  { id: 'player.instant-shadow', defaults: ['n'], descKey: 'sc_instant_shadow' },
];

export const OVERRIDES_KEY = 'shortcut-overrides:v1';

const byId = new Map(PLAYER_SHORTCUTS.map((a) => [a.id, a]));

// Entries for ids outside the registry or with an empty or non-text value are dropped; an
// unreadable record gives no overrides.
export function readOverrides(storage: KeyValueStorage): Record<string, string> {
  let parsed: unknown;
  try {
    const raw = storage.getItem(OVERRIDES_KEY);
    if (raw == null) return {};
    parsed = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!isPlainObject(parsed)) return {};
  const out: Record<string, string> = {};
  for (const [id, v] of Object.entries(parsed)) {
    if (byId.has(id) && typeof v === 'string' && v.length > 0) out[id] = v.toLowerCase();
  }
  return out;
}

export interface ShortcutRegistry {
  combosOf(id: string): string[];
  overrideOf(id: string): string | null;
  setOverride(id: string, combo: string): void;
  clearOverride(id: string): void;
  clearAllOverrides(): void;
  hasOverrides(): boolean;
  conflictOf(combo: string, id: string): string | null;
  matchShortcut(e: KeyPress): string | null;
  titleSuffix(id: string): string;
  subscribe(listener: () => void): () => void;
  // Changes with every change of the overrides (for components that redraw on it).
  version(): number;
}

const modifierCount = (combo: string) => {
  const c = parseCombo(combo);
  return Number(c.mod) + Number(c.shift) + Number(c.alt);
};

// The action a key press triggers among `actions` with their current combinations: the key
// (in lower case) and Ctrl-or-⌘ and Alt must agree exactly; a combination with shift needs
// Shift held; one without shift still matches a Shift-held letter unless the action is strict.
// Among matches the combination with the most modifiers wins, then registry order.
export function matchAgainst(
  e: KeyPress,
  actions: readonly ShortcutAction[],
  combosOf: (id: string) => string[],
): string | null {
  const key = e.key.toLowerCase();
  const mod = e.ctrlKey || e.metaKey;
  let best: { id: string; weight: number } | null = null;
  for (const a of actions) {
    for (const text of combosOf(a.id)) {
      const c = parseCombo(text);
      if (c.key !== key || c.mod !== mod || c.alt !== e.altKey) continue;
      if (c.shift && !e.shiftKey) continue;
      if (!c.shift && e.shiftKey && (!isLetter(e.key) || a.strictShift)) continue;
      const weight = modifierCount(text);
      if (!best || weight > best.weight) best = { id: a.id, weight };
    }
  }
  return best?.id ?? null;
}

export function createShortcutRegistry(storage: KeyValueStorage, mac: () => boolean = isMacPlatform): ShortcutRegistry {
  let overrides = readOverrides(storage);
  let version = 0;
  const listeners = new Set<() => void>();

  const save = () => {
    version += 1;
    if (Object.keys(overrides).length === 0) storage.removeItem(OVERRIDES_KEY);
    else storage.setItem(OVERRIDES_KEY, JSON.stringify(overrides));
    for (const l of [...listeners]) l();
  };

  const combosOf = (id: string): string[] => {
    const o = overrides[id];
    if (o) return [o];
    return [...(byId.get(id)?.defaults ?? [])];
  };

  return {
    combosOf,
    overrideOf: (id) => overrides[id] ?? null,
    setOverride: (id, combo) => {
      if (!byId.has(id) || !combo) return;
      overrides = { ...overrides, [id]: combo.toLowerCase() };
      save();
    },
    clearOverride: (id) => {
      if (!(id in overrides)) return;
      const { [id]: _gone, ...rest } = overrides;
      overrides = rest;
      save();
    },
    clearAllOverrides: () => {
      if (Object.keys(overrides).length === 0) return;
      overrides = {};
      save();
    },
    hasOverrides: () => Object.keys(overrides).length > 0,
    conflictOf: (combo, id) => {
      const wanted = combo.toLowerCase();
      for (const a of PLAYER_SHORTCUTS) {
        if (a.id === id) continue;
        if (combosOf(a.id).some((c) => c.toLowerCase() === wanted)) return a.id;
      }
      return null;
    },
    matchShortcut: (e) => matchAgainst(e, PLAYER_SHORTCUTS, combosOf),
    titleSuffix: (id) => {
      const first = combosOf(id)[0];
      return first ? ` (${displayText(displayTokens(first, mac()))})` : '';
    },
    subscribe: (l) => {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    version: () => version,
  };
}

export function actionOf(id: string): ShortcutAction | undefined {
  return byId.get(id);
}

// The page's registry: overrides are read once, when this module loads.
export const shortcuts = createShortcutRegistry(browserStorage());

export const matchShortcut = (e: KeyPress) => shortcuts.matchShortcut(e);
export { comboFromEvent };
