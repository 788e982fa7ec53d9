// The command palette: Ctrl+K (⌘K on a Mac) toggles it, except inside a note editor. Fixed
// actions scored against the query, the recent media, the commands used most, and the library
// search.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Modal } from '../shared/Modal';
import { openVideoById } from '../shared/openVideo';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { browserStorage } from '../store/storage';
import { displayText, displayTokens, isMacPlatform } from './combo';
import { readMemory, recordUse, topRemembered } from './memory';
import {
  buildPaletteList,
  createDebouncedSearch,
  isAvailable,
  PALETTE_ACTIONS,
  recentMedia,
  SEARCH_KIND_KEYS,
  searchHint,
  type LibraryRow,
  type PaletteAction,
  type PaletteEntry,
  type PaletteGroup,
  type SearchHit,
} from './palette';
import { PALETTE_EFFECTS } from './paletteActions';
import { shortcuts } from './registry';
import { useShortcutVersion } from './ShortcutOverlay';
import { api } from '../api';
import './messages';
import { useWindowKeys } from '../shared/useWindowKeys';

const GROUP_KEYS: Record<PaletteGroup, string> = {
  recent: 'cmd_group_recent',
  navigation: 'cmd_group_navigation',
  playback: 'cmd_group_playback',
  data: 'cmd_group_data',
  view: 'cmd_group_view',
  search: 'cmd_group_search',
};

export const SEARCH_DELAY_MS = 150;
export const SEARCH_LIMIT = 48;

export function paletteShortcut(a: PaletteAction, mac: boolean): string | undefined {
  if (!a.shortcut) return undefined;
  if ('registry' in a.shortcut) {
    const combo = shortcuts.combosOf(a.shortcut.registry)[0];
    return combo ? displayText(displayTokens(combo, mac)) : undefined;
  }
  return displayText(a.shortcut.tokens.map((tok) => (tok === 'mod' ? (mac ? '⌘' : 'Ctrl') : tok)));
}

function runHit(hit: SearchHit): void | Promise<void> {
  const s = appStore.getState();
  if (hit.kind === 'speaker') {
    s.setCurrentView('library');
    s.setLibView('speaker');
    return;
  }
  if (hit.video_id != null) {
    const videoId = hit.video_id;
    return openVideoById(videoId, hit.seek_secs ?? null).then((opened) => {
      if (opened && hit.kind === 'study_note' && appStore.getState().selectedMedia?.id === videoId) {
        appStore.getState().setPendingSubtitleTab('notes');
      }
    });
  }
  if (hit.note_id != null) {
    s.setCurrentView('library');
    s.setLibView('notes');
    s.setPendingNoteId(hit.note_id);
  }
}

export function CommandPalette() {
  const [open, setOpenState] = useState(false);
  const openRef = useRef(false);
  const setOpen = (on: boolean) => {
    openRef.current = on;
    setOpenState(on);
  };

  useWindowKeys(
    {
      keydown: (e) => {
        const mod = isMacPlatform() ? e.metaKey : e.ctrlKey;
        if (!mod || e.altKey || e.shiftKey || e.key.toLowerCase() !== 'k') return;
        const focused = document.activeElement as HTMLElement | null;
        if (focused?.closest?.('[data-note-editor]')) return;
        e.preventDefault();
        e.stopPropagation();
        setOpen(!openRef.current);
      },
    },
    { capture: true },
  );

  return open ? <PalettePanel onClose={() => setOpen(false)} /> : null;
}

function PalettePanel({ onClose }: { onClose: () => void }) {
  const tr = useT();
  useShortcutVersion();
  const layout = useApp((s) => (s.currentView === 'library' ? 'library' : 'player'));
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [media, setMedia] = useState<LibraryRow[]>([]);
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [searching, setSearching] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  const mac = isMacPlatform();

  useEffect(() => {
    let live = true;
    api.media.getAllVideos()
      .then((rows) => {
        if (live && Array.isArray(rows)) setMedia(recentMedia(rows, 6));
      })
      // The palette works without its recent-media rows.
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  const search = useMemo(
    () =>
      createDebouncedSearch<SearchHit[]>({
        run: (q) => api.search.searchGlobal({ query: q, limit: SEARCH_LIMIT }),
        onAnswer: (_q, answer) => setHits(Array.isArray(answer) ? answer : []),
        onError: (_q, e) => {
          console.error('search_global failed:', e);
          setHits([]);
        },
        onBusy: setSearching,
        delayMs: SEARCH_DELAY_MS,
      }),
    [],
  );
  useEffect(() => () => search.cancel(), [search]);

  const run = async (entry: PaletteEntry) => {
    onClose();
    try {
      if (entry.action) {
        recordUse(browserStorage(), entry.action.id, Date.now());
        await PALETTE_EFFECTS[entry.action.id]?.();
      } else {
        await entry.run?.();
      }
    } catch (e) {
      console.error('Command palette action failed:', e);
    }
  };

  const entries = useMemo(() => {
    const label = (a: PaletteAction) => tr(a.labelKey);
    const available = (id: string) => {
      const a = PALETTE_ACTIONS.find((x) => x.id === id);
      return !!a && isAvailable(a, layout);
    };
    const recentIds = topRemembered(readMemory(browserStorage()), Date.now(), available, 5);
    const recentMediaEntries: PaletteEntry[] = media.map((v) => ({
      key: `video:${v.id}`,
      group: 'recent',
      label: v.title || v.path,
      run: () => void openVideoById(v.id),
    }));
    const searchEntries: PaletteEntry[] = hits.map((h, i) => ({
      key: `hit:${i}`,
      group: 'search',
      label: h.primary,
      hint: searchHint(h, tr(SEARCH_KIND_KEYS[h.kind] ?? h.kind)),
      run: () => runHit(h),
    }));
    return buildPaletteList({
      query,
      actions: PALETTE_ACTIONS,
      layout,
      label,
      recentIds,
      recentMedia: recentMediaEntries,
      searchResults: query.trim().length >= 2 ? searchEntries : [],
      entryOf: (a, group) => ({ key: a.id, group, label: label(a), shortcut: paletteShortcut(a, mac), action: a }),
    });
  }, [query, layout, media, hits, tr, mac]);

  const current = Math.min(selected, Math.max(0, entries.length - 1));
  useEffect(() => {
    list.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [current, entries]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected(Math.min(current + 1, entries.length - 1));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected(Math.max(current - 1, 0));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = entries[current];
      if (entry) void run(entry);
    }
  };

  let lastGroup: PaletteGroup | null = null;
  return (
    <Modal label={tr('cmd_palette_label')} onClose={onClose} className="command-palette" testId="command-palette">
      <div className="palette-input">
        <input
          type="text"
          value={query}
          placeholder={tr('cmd_placeholder')}
          aria-label={tr('cmd_placeholder')}
          aria-busy={searching}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
            if (e.target.value.trim().length < 2) setHits([]);
            search.change(e.target.value);
          }}
          onKeyDown={onKeyDown}
          data-testid="palette-input"
        />
        {searching && <span className="palette-searching">{tr('cmd_searching')}</span>}
      </div>
      <ul className="palette-list" ref={list} role="listbox" aria-label={tr('cmd_palette_label')}>
        {entries.length === 0 && !searching && (
          <li className="muted palette-empty" data-testid="palette-empty">
            {tr('cmd_no_match')}
          </li>
        )}
        {entries.map((entry, i) => {
          const heading = entry.group !== lastGroup ? entry.group : null;
          lastGroup = entry.group;
          return (
            <li key={entry.key} role="presentation">
              {heading && <div className="palette-group">{tr(GROUP_KEYS[heading])}</div>}
              <div
                role="option"
                aria-selected={i === current}
                className={`palette-item${i === current ? ' selected' : ''}`}
                onMouseMove={() => i !== current && setSelected(i)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  void run(entry);
                }}
                data-testid={`palette-item-${entry.key}`}
              >
                <span className="palette-label">{entry.label}</span>
                {entry.hint && <span className="palette-hint">{entry.hint}</span>}
                {entry.shortcut && <kbd>{entry.shortcut}</kbd>}
              </div>
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}
