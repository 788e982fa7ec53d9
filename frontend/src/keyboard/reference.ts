// What the shortcut overlay and the settings window list: entries by scope, with the keys as
// shown. A player entry follows its action's current combination.
import type { Layout } from '../shared/extensions';
import { displayTokens, keyToken } from './combo';
import { PLAYER_SHORTCUTS, type ShortcutRegistry } from './registry';

export const SCOPES = ['global', 'player', 'cue-list', 'waveform', 'library', 'study', 'shadowing', 'menus'] as const;
export type Scope = (typeof SCOPES)[number];

export const SCOPE_TITLE_KEYS: Record<Scope, string> = {
  global: 'sc_scope_global',
  player: 'sc_scope_player',
  'cue-list': 'sc_scope_cue_list',
  waveform: 'sc_scope_waveform',
  library: 'sc_scope_library',
  study: 'sc_scope_study',
  shadowing: 'sc_scope_shadowing',
  menus: 'sc_scope_menus',
};

export interface ShortcutEntry {
  descKey: string;
  // Caps shown before the keys (a modifier shared by alternatives).
  prefix?: string[];
  keys: string[];
  // The keys are alternatives, shown separated by "/".
  alt?: boolean;
  registryId?: string;
}

// Alternatives named as shown, with duplicates removed after naming ("r"/"R" shows one R).
export function alternatives(...names: string[]): string[] {
  return [...new Set(names.map((n) => keyToken(n)))];
}

export const range = (first: string, last: string) => `${first}–${last}`;

export function entryTokens(e: ShortcutEntry): string[] {
  return [...(e.prefix ?? []), ...e.keys];
}

const alt = (descKey: string, ...names: string[]): ShortcutEntry => ({ descKey, keys: alternatives(...names), alt: true });
const caps = (descKey: string, ...keys: string[]): ShortcutEntry => ({ descKey, keys });

export function studyEntries(): ShortcutEntry[] {
  return [
    alt('sc_study_reveal', ' ', 'Enter'),
    caps('sc_study_rate', range('1', '4')),
    alt('sc_study_replay', 'r', 'R'),
    alt('sc_study_speak', 's', 'S'),
    alt('sc_study_translate', 't', 'T'),
  ];
}

export function shadowingEntries(): ShortcutEntry[] {
  return [
    alt('sc_shadow_record', ' '),
    alt('sc_shadow_listen', 'l', 'L'),
    alt('sc_shadow_reveal', 'h', 'H'),
    caps('sc_shadow_rate', range('1', '4')),
  ];
}

export function cueListEntries(): ShortcutEntry[] {
  return [
    alt('sc_cue_next', '↓', 'J'),
    alt('sc_cue_prev', '↑', 'K'),
    alt('sc_cue_jump_ends', 'Home', 'End'),
    caps('sc_cue_open_detail', '↵'),
    caps('sc_cue_seek', 'Space'),
  ];
}

export function libraryEntries(mod: string): ShortcutEntry[] {
  return [
    caps('sc_search_in_map', mod, 'F'),
    alt('sc_lib_move', '↑', '↓'),
    caps('sc_lib_extend', '⇧', '↑', '↓'),
    caps('sc_lib_open', '↵'),
    caps('sc_lib_select', 'Space'),
    caps('sc_lib_typeahead', range('A', 'Z')),
    caps('sc_lib_row_menu', '⇧', 'F10'),
    caps('sc_lib_focus_search', '/'),
  ];
}

export function menuEntries(): ShortcutEntry[] {
  return [
    alt('sc_menu_move', '↑', '↓'),
    alt('sc_menu_jump_ends', 'Home', 'End'),
    caps('sc_menu_typeahead', range('A', 'Z')),
    caps('sc_menu_close', 'Esc'),
  ];
}

export function playerEntries(registry: ShortcutRegistry, mac: boolean): ShortcutEntry[] {
  const out: ShortcutEntry[] = PLAYER_SHORTCUTS.map((a) => ({
    descKey: a.descKey,
    keys: displayTokens(registry.combosOf(a.id)[0] ?? '', mac),
    registryId: a.id,
  }));
  out.push(caps('sc_entity_assign', 'E', '→', range('1', '9')));
  return out;
}

export const modToken = (mac: boolean) => (mac ? '⌘' : 'Ctrl');

export function overlayEntries(registry: ShortcutRegistry, mac: boolean): Record<Scope, ShortcutEntry[]> {
  const mod = modToken(mac);
  return {
    global: [
      caps('sc_open_palette', mod, 'K'),
      caps('sc_show_shortcuts', '?'),
      caps('sc_close', 'Esc'),
      caps('sc_settings_open', mod, ','),
      { descKey: 'sc_zoom_ui', prefix: [mod], keys: ['+', '−', '0'], alt: true },
    ],
    player: playerEntries(registry, mac),
    'cue-list': cueListEntries(),
    waveform: [
      caps('sc_wf_undo', mod, 'Z'),
      caps('sc_wf_redo', mod, '⇧', 'Z'),
      alt('sc_wf_delete', 'Delete', '⌫'),
      caps('sc_wf_cycle_speaker', 'Tab'),
      caps('sc_wf_deselect', 'Esc'),
    ],
    library: libraryEntries(mod),
    study: studyEntries(),
    shadowing: shadowingEntries(),
    menus: menuEntries(),
  };
}

// Scopes ordered by what is on screen first, then the rest in their fixed order.
export function orderScopes(ctx: { layout: Layout; libView: string; waveformOpen: boolean }): Scope[] {
  let first: Scope[];
  if (ctx.layout === 'player') first = ctx.waveformOpen ? ['waveform', 'player', 'cue-list'] : ['player', 'cue-list'];
  else if (ctx.libView === 'card-study') first = ['study', 'shadowing'];
  else first = ['library'];
  return [...first, ...SCOPES.filter((s) => !first.includes(s))];
}

// Entries whose description (in the interface language) or keys (joined with spaces, or with
// nothing) contain the filter, without regard to case.
export function matchesFilter(e: ShortcutEntry, description: string, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  if (!f) return true;
  const tokens = entryTokens(e);
  return [description, tokens.join(' '), tokens.join('')].some((t) => t.toLowerCase().includes(f));
}

// The settings window's reference: groups with a title, a hint and their entries.
export interface ReferenceGroup {
  id: string;
  titleKey: string;
  hintKey?: string;
  entries: ShortcutEntry[];
  customizable?: boolean;
}

export function referenceGroups(registry: ShortcutRegistry, mac: boolean): ReferenceGroup[] {
  const mod = modToken(mac);
  return [
    {
      id: 'global',
      titleKey: 'sc_ref_global',
      hintKey: 'sc_ref_global_hint',
      entries: [
        caps('sc_ref_open_palette_jump', mod, 'K'),
        caps('sc_ref_show_overlay', '?'),
        caps('sc_ref_close_cancel', 'Esc'),
        caps('sc_settings_open', mod, ','),
        { descKey: 'sc_zoom_ui', prefix: [mod], keys: ['+', '−', '0'], alt: true },
      ],
    },
    {
      id: 'player',
      titleKey: 'sc_ref_player',
      hintKey: 'sc_ref_player_hint',
      customizable: true,
      entries: [
        ...playerEntries(registry, mac).filter((e) => e.registryId),
        caps('sc_ref_entity_assign', 'E', '→', range('1', '9')),
      ],
    },
    { id: 'cue-list', titleKey: 'sc_scope_cue_list', entries: cueListEntries() },
    {
      id: 'waveform-basic',
      titleKey: 'sc_ref_wf_basic',
      hintKey: 'sc_ref_wf_basic_hint',
      entries: [
        caps('sc_ref_wfb_create', mod, 'Drag'),
        caps('sc_ref_wfb_move', 'Drag'),
        caps('sc_ref_wfb_seek', 'Click'),
        caps('sc_ref_wfb_delete', 'Delete'),
        caps('sc_ref_wfb_speaker', 'Tab'),
        caps('sc_wf_undo', mod, 'Z'),
        caps('sc_wf_redo', mod, '⇧', 'Z'),
        caps('sc_wf_deselect', 'Esc'),
      ],
    },
    {
      id: 'waveform-pro',
      titleKey: 'sc_ref_wf_pro',
      hintKey: 'sc_ref_wf_pro_hint',
      entries: [
        caps('sc_ref_wfp_cheat_sheet', '?'),
        caps('sc_ref_wfp_split', 'S', 'S'),
        caps('sc_ref_wfp_merge', 'J'),
        caps('sc_ref_wfp_duplicate', 'D'),
        caps('sc_ref_wfp_insert', 'I'),
        caps('sc_ref_wfp_draw', mod, 'Drag'),
        caps('sc_ref_wfp_delete', 'Delete'),
        alt('sc_ref_wfp_inline_edit', 'F2', 'Enter'),
        caps('sc_ref_wfp_dblclick_edit', 'Double-click'),
        caps('sc_ref_wfp_nudge_start_back', ','),
        caps('sc_ref_wfp_nudge_start_fwd', '.'),
        caps('sc_ref_wfp_nudge_end_back', '<'),
        caps('sc_ref_wfp_nudge_end_fwd', '>'),
        caps('sc_ref_wfp_nudge_shift', '⇧', ',', '.'),
        caps('sc_ref_wfp_nudge_alt', mac ? '⌥' : 'Alt', ',', '.'),
        caps('sc_ref_wfp_word_click', 'Click'),
        caps('sc_ref_wfp_word_alt_click', mac ? '⌥' : 'Alt', 'Click'),
        caps('sc_ref_wfp_word_edge_drag', 'Drag'),
        caps('sc_ref_wfp_next_cue', 'N'),
        caps('sc_ref_wfp_prev_cue', 'P'),
        caps('sc_ref_wfp_alt_arrows', mac ? '⌥' : 'Alt', '←', '→'),
        caps('sc_ref_wfp_next_issue', ';'),
        caps('sc_ref_wfp_prev_issue', ':'),
        caps('sc_ref_wfp_marker_add', 'M'),
        caps('sc_ref_wfp_marker_delete', '⇧', 'M'),
        caps('sc_ref_wfp_marker_alt_click', mac ? '⌥' : 'Alt', 'Click'),
        alt('sc_ref_wfp_marker_cycle', '[', ']'),
        caps('sc_ref_wfp_marker_jump', range('1', '9')),
        caps('sc_ref_wfp_search', '/'),
        caps('sc_ref_wfp_goto', 'G'),
        caps('sc_ref_wfp_speaker', 'Tab'),
        caps('sc_ref_wfp_assign', 'E', '→', range('1', '9')),
        caps('sc_ref_wfp_unassign', 'E', '→', '`'),
        caps('sc_wf_undo', mod, 'Z'),
        caps('sc_wf_redo', mod, '⇧', 'Z'),
      ],
    },
    {
      id: 'study',
      titleKey: 'sc_scope_study',
      hintKey: 'sc_ref_study_hint',
      entries: [...studyEntries(), caps('sc_ref_study_close', 'Esc')],
    },
    { id: 'shadowing', titleKey: 'sc_scope_shadowing', hintKey: 'sc_ref_shadowing_hint', entries: shadowingEntries() },
    {
      id: 'library',
      titleKey: 'sc_scope_library',
      hintKey: 'sc_ref_library_hint',
      entries: [caps('sc_ref_lib_palette', mod, 'K'), caps('sc_ref_lib_enter', 'Enter'), ...libraryEntries(mod)],
    },
    { id: 'menus', titleKey: 'sc_scope_menus', entries: menuEntries() },
  ];
}
