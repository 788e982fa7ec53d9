// The shortcut overlay: "?" (outside text fields) or the page event "shortcut-overlay:open"
// opens it; entries by scope, the scopes on screen first, with a filter.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { emitPageEvent, onPageEvent } from '../bridge/event';
import { Modal } from '../shared/Modal';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { isMacPlatform, isTyping } from './combo';
import { KeyCaps } from './KeyCaps';
import { matchesFilter, orderScopes, overlayEntries, SCOPE_TITLE_KEYS } from './reference';
import { shortcuts } from './registry';
import './messages';
import { useWindowKeys } from '../shared/useWindowKeys';

export const openShortcutOverlay = () => emitPageEvent('shortcut-overlay:open');

export function useShortcutVersion(): number {
  return useSyncExternalStore(shortcuts.subscribe, shortcuts.version);
}

export function ShortcutOverlay() {
  const [open, setOpenState] = useState(false);
  const [filter, setFilter] = useState('');
  const openRef = useRef(false);
  const setOpen = (on: boolean) => {
    openRef.current = on;
    setOpenState(on);
  };

  useEffect(() => {
    // Each opening starts with an empty filter.
    const show = () => {
      setFilter('');
      setOpen(true);
    };
    return onPageEvent('shortcut-overlay:open', show);
  }, []);

  useWindowKeys(
    {
      keydown: (e) => {
        if (e.key !== '?' || e.ctrlKey || e.metaKey || e.altKey || e.isComposing) return;
        if (isTyping(e.target)) return;
        const s = appStore.getState();
        // The waveform panel in professional mode shows its own sheet.
        if (s.waveformPanelOpen && s.waveformProMode) return;
        e.preventDefault();
        e.stopPropagation();
        if (openRef.current) setOpen(false);
        else {
          setFilter('');
          setOpen(true);
        }
      },
    },
    { capture: true },
  );

  if (!open) return null;
  return <OverlayPanel filter={filter} setFilter={setFilter} onClose={() => setOpen(false)} />;
}

function OverlayPanel({ filter, setFilter, onClose }: { filter: string; setFilter: (f: string) => void; onClose: () => void }) {
  const tr = useT();
  const version = useShortcutVersion();
  const layout = useApp((s) => (s.currentView === 'library' ? 'library' : 'player'));
  const libView = useApp((s) => s.libView);
  const waveformOpen = useApp((s) => s.waveformPanelOpen);
  const mac = isMacPlatform();
  const entries = useMemo(() => overlayEntries(shortcuts, mac), [version, mac]);
  const scopes = orderScopes({ layout, libView, waveformOpen });
  const shown = scopes
    .map((scope) => ({ scope, items: entries[scope].filter((e) => matchesFilter(e, tr(e.descKey), filter)) }))
    .filter((g) => g.items.length > 0);

  return (
    <Modal
      label={tr('sc_title')}
      onClose={onClose}
      onEscape={() => (filter ? setFilter('') : onClose())}
      className="shortcut-overlay"
      testId="shortcut-overlay"
    >
      <h2>{tr('sc_title')}</h2>
      <input
        type="search"
        className="overlay-filter"
        placeholder={tr('sc_filter_placeholder')}
        aria-label={tr('sc_filter_placeholder')}
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
        data-testid="shortcut-filter"
      />
      <div className="overlay-scopes">
        {shown.length === 0 && (
          <p className="muted" data-testid="shortcut-no-match">
            {tr('sc_no_match')}
          </p>
        )}
        {shown.map(({ scope, items }) => (
          <section key={scope} className="overlay-scope" data-testid={`shortcut-scope-${scope}`}>
            <h3>{tr(SCOPE_TITLE_KEYS[scope])}</h3>
            <ul>
              {items.map((e, i) => (
                <li key={`${e.descKey}-${i}`} className="shortcut-row">
                  <span>{tr(e.descKey)}</span>
                  <KeyCaps entry={e} />
                </li>
              ))}
            </ul>
          </section>
        ))}
      </div>
      <div className="overlay-foot">
        <button
          type="button"
          className="link"
          onClick={() => {
            onClose();
            appStore.getState().openSettings('shortcuts');
          }}
          data-testid="shortcut-customize"
        >
          {tr('sc_customize')} →
        </button>
      </div>
    </Modal>
  );
}
