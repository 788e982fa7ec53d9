// The settings window's shortcut reference: every group of keys, searchable, with the player's
// actions rebindable.
import { useMemo, useState } from 'react';
import { useT } from '../i18n/useT';
import { comboFromEvent, displayText, displayTokens, isMacPlatform } from '../keyboard/combo';
import { KeyCaps } from '../keyboard/KeyCaps';
import { matchesFilter, referenceGroups, type ReferenceGroup, type ShortcutEntry } from '../keyboard/reference';
import { actionOf, shortcuts } from '../keyboard/registry';
import { useShortcutVersion } from '../keyboard/ShortcutOverlay';
import '../keyboard/messages';
import { useWindowKeys } from '../shared/useWindowKeys';

export const GROUP_PREVIEW = 8;

// Reads the next key press as a combination before anything else sees it. Escape cancels; a
// modifier alone is ignored and recording goes on.
function useRecorder(active: boolean, onCombo: (combo: string | null) => void) {
  useWindowKeys(
    {
      keydown: (e) => {
        if (!active) return;
        e.preventDefault();
        e.stopPropagation();
        if (e.key === 'Escape') return onCombo(null);
        const combo = comboFromEvent(e);
        if (combo) onCombo(combo);
      },
    },
    { capture: true },
  );
}

function PlayerRow({ entry, mac }: { entry: ShortcutEntry; mac: boolean }) {
  const tr = useT();
  const id = entry.registryId!;
  const [recording, setRecording] = useState(false);
  const [conflict, setConflict] = useState<string | null>(null);
  const override = shortcuts.overrideOf(id);
  const name = tr(entry.descKey);

  useRecorder(recording, (combo) => {
    setRecording(false);
    if (combo == null) return;
    const other = shortcuts.conflictOf(combo, id);
    if (other) {
      setConflict(tr(actionOf(other)?.descKey ?? other));
      return;
    }
    setConflict(null);
    shortcuts.setOverride(id, combo);
  });

  const keys = displayText(displayTokens(shortcuts.combosOf(id)[0] ?? '', mac));
  return (
    <li className="shortcut-row" data-testid={`shortcut-row-${id}`}>
      <span>{name}</span>
      <span className="shortcut-row-controls">
        {override && <span className="badge">{tr('sc_ref_changed')}</span>}
        {override && (
          <button
            type="button"
            className="link"
            onClick={() => {
              setConflict(null);
              shortcuts.clearOverride(id);
            }}
          >
            {tr('sc_ref_reset')}
          </button>
        )}
        <button
          type="button"
          className={`key-button${recording ? ' recording' : ''}`}
          aria-label={tr('sc_ref_rebind', { name })}
          onClick={() => {
            setConflict(null);
            setRecording(true);
          }}
          data-testid={`rebind-${id}`}
        >
          {recording ? tr('sc_ref_recording') : keys}
        </button>
      </span>
      {conflict && (
        <span className="shortcut-conflict" role="alert">
          {tr('sc_ref_conflict', { name: conflict })}
        </span>
      )}
    </li>
  );
}

function Group({ group, open, onToggle, searching, mac }: { group: ReferenceGroup & { shownEntries: ShortcutEntry[] }; open: boolean; onToggle: () => void; searching: boolean; mac: boolean }) {
  const tr = useT();
  const [all, setAll] = useState(false);
  const entries = group.shownEntries;
  const visible = all || searching ? entries : entries.slice(0, GROUP_PREVIEW);
  return (
    <section className="shortcut-group" data-testid={`shortcut-group-${group.id}`}>
      <button type="button" className="group-head" aria-expanded={open} onClick={onToggle}>
        <span className="group-title">{tr(group.titleKey)}</span>
        {group.customizable && <span className="badge">{tr('sc_ref_customizable')}</span>}
      </button>
      {open && (
        <>
          {group.hintKey && <p className="muted group-hint">{tr(group.hintKey)}</p>}
          <ul>
            {visible.map((e, i) =>
              e.registryId ? (
                <PlayerRow key={e.registryId} entry={e} mac={mac} />
              ) : (
                <li key={`${e.descKey}-${i}`} className="shortcut-row">
                  <span>{tr(e.descKey)}</span>
                  <KeyCaps entry={e} />
                </li>
              ),
            )}
          </ul>
          {!all && !searching && entries.length > GROUP_PREVIEW && (
            <button type="button" className="link" onClick={() => setAll(true)}>
              {tr('sc_ref_show_all', { n: entries.length })}
            </button>
          )}
        </>
      )}
    </section>
  );
}

export function ShortcutsSection() {
  const tr = useT();
  const version = useShortcutVersion();
  const mac = isMacPlatform();
  const [query, setQuery] = useState('');
  const [scope, setScope] = useState<string>('all');
  const [openGroups, setOpenGroups] = useState<Set<string>>(() => new Set(['global', 'player']));
  const groups = useMemo(() => referenceGroups(shortcuts, mac), [version, mac]);
  const searching = query.trim().length > 0;

  const shown = groups
    .filter((g) => scope === 'all' || g.id === scope)
    .map((g) => ({ ...g, shownEntries: g.entries.filter((e) => matchesFilter(e, tr(e.descKey), query)) }))
    .filter((g) => g.shownEntries.length > 0);

  return (
    <div className="shortcuts-section" data-testid="settings-shortcuts">
      <div className="shortcuts-tools">
        <input
          type="search"
          placeholder={tr('sc_ref_search')}
          aria-label={tr('sc_ref_search')}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {shortcuts.hasOverrides() && (
          <button type="button" onClick={() => shortcuts.clearAllOverrides()} data-testid="reset-all-shortcuts">
            {tr('sc_ref_reset_all')}
          </button>
        )}
      </div>
      <div className="chips" role="group">
        {[{ id: 'all', titleKey: 'sc_ref_all' }, ...groups].map((g) => (
          <button key={g.id} type="button" className={`chip${scope === g.id ? ' active' : ''}`} aria-pressed={scope === g.id} onClick={() => setScope(g.id)}>
            {tr(g.titleKey)}
          </button>
        ))}
      </div>
      {shown.length === 0 && <p className="muted">{tr('sc_ref_no_match', { q: query.trim() })}</p>}
      {shown.map((g) => (
        <Group
          key={g.id}
          group={g}
          mac={mac}
          searching={searching}
          open={searching || openGroups.has(g.id)}
          onToggle={() =>
            setOpenGroups((prev) => {
              const next = new Set(prev);
              if (next.has(g.id)) next.delete(g.id);
              else next.add(g.id);
              return next;
            })
          }
        />
      ))}
    </div>
  );
}
