// The profile's "Focus areas" (what the tutor flagged most) and "Memory" (the facts remembered
// from conversations, with their removal and its undo).
import { useEffect, useRef, useState } from 'react';
import { api } from '../api';
import { usePlural, useT } from '../i18n/useT';
import { appStore } from '../store';
import { focusAreas, MAX_FACTS, removeFacts, restoreFacts, UNDO_MS, type Removed } from './memoryFacts';
import type { Fact } from './timeline';
import { errorText } from './useLoader';
import './messages';
import { browserStorage } from '../store/storage';

export function FocusAreas() {
  const tr = useT();
  const [rows, setRows] = useState<ReturnType<typeof focusAreas> | null>(null);
  useEffect(() => {
    api.memory.agentWeakpointsGlobal().then(
      (l) => setRows(focusAreas(Array.isArray(l) ? l : [])),
      () => setRows([]),
    );
  }, []);
  if (rows == null) return null;
  return (
    <div className="settings-field" data-testid="settings-focus-areas">
      <strong>{tr('settings_focus_title')}</strong>
      <span className="muted">{tr('settings_focus_hint')}</span>
      {rows.length === 0 ? (
        <p className="muted">{tr('settings_focus_none')}</p>
      ) : (
        <ul style={{ listStyle: 'none', padding: 0, display: 'grid', gap: '0.3em' }}>
          {rows.map((w) => (
            <li key={w.category} data-testid="settings-focus-row">
              <div className="settings-row">
                <span>{w.category}</span>
                <span className="muted">{tr('settings_focus_count', { total: w.total, sessions: w.sessions }, w.sessions)}</span>
              </div>
              <div style={{ height: 4, background: 'var(--border, #8884)', borderRadius: 2 }}>
                <div style={{ width: `${Math.round(w.share * 100)}%`, height: '100%', background: 'var(--accent)', borderRadius: 2 }} />
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

const AUTO_KEY = 'auto_memory';

export function MemoryFacts({ initial }: { initial: Fact[] }) {
  const tr = useT();
  const counted = usePlural();
  const [facts, setFacts] = useState<Fact[]>(initial);
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [auto, setAuto] = useState(() => browserStorage().getItem(AUTO_KEY) !== 'false');
  const [undo, setUndo] = useState<{ removed: Removed[]; id: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const store = async (next: Fact[]) => {
    setFacts(next);
    try {
      await api.settings.settingSet({ key: 'learner_memory', value: JSON.stringify(next) });
    } catch (e) {
      appStore.getState().notify(`${tr('settings_memory_not_saved')}: ${errorText(e)}`, 'error');
    }
  };

  const remove = (indexes: Set<number>) => {
    if (indexes.size === 0) return;
    const { kept, removed } = removeFacts(facts, indexes);
    void store(kept);
    setPicked(new Set());
    if (timer.current) clearTimeout(timer.current);
    const id = Date.now();
    setUndo({ removed, id });
    timer.current = setTimeout(() => setUndo((u) => (u?.id === id ? null : u)), UNDO_MS);
  };

  const restore = () => {
    if (!undo) return;
    if (timer.current) clearTimeout(timer.current);
    void store(restoreFacts(facts, undo.removed));
    setUndo(null);
  };

  return (
    <div className="settings-field" data-testid="settings-memory">
      <div className="settings-row">
        <strong>{tr('settings_memory_title')}</strong>
        <span className="muted" data-testid="settings-memory-count">
          {tr('settings_memory_count', { n: facts.length, max: MAX_FACTS })}
        </span>
      </div>
      <label>
        <input
          type="checkbox"
          role="switch"
          data-testid="settings-memory-auto"
          checked={auto}
          onChange={(e) => {
            setAuto(e.target.checked);
            browserStorage().setItem(AUTO_KEY, e.target.checked ? 'true' : 'false');
          }}
        />{' '}
        {tr('settings_memory_auto')}
      </label>
      {facts.length > 0 && (
        <button type="button" data-testid="settings-memory-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? tr('settings_memory_hide') : tr('settings_memory_view', { n: facts.length }, facts.length)}
        </button>
      )}
      {open && facts.length > 0 && (
        <>
          <div className="settings-row-start">
            <button type="button" data-testid="settings-memory-edit" aria-pressed={editing} onClick={() => (setEditing(!editing), setPicked(new Set()))}>
              {tr(editing ? 'settings_memory_done' : 'settings_memory_edit')}
            </button>
            {editing && (
              <>
                <button type="button" onClick={() => setPicked(picked.size === facts.length ? new Set() : new Set(facts.map((_, i) => i)))}>
                  {tr(picked.size === facts.length ? 'settings_memory_deselect_all' : 'settings_memory_select_all')}
                </button>
                <button type="button" className="destructive" data-testid="settings-memory-delete" disabled={picked.size === 0} onClick={() => remove(picked)}>
                  {tr('settings_memory_delete', { n: picked.size })}
                </button>
                <button type="button" className="destructive" data-testid="settings-memory-forget" onClick={() => remove(new Set(facts.map((_, i) => i)))}>
                  {tr('settings_memory_forget')}
                </button>
              </>
            )}
          </div>
          <ul data-testid="settings-memory-list">
            {facts.map((f, i) => (
              <li key={`${i}-${f.text}`}>
                {editing ? (
                  <label>
                    <input
                      type="checkbox"
                      data-testid={`settings-memory-pick-${i}`}
                      checked={picked.has(i)}
                      onChange={(e) => {
                        const next = new Set(picked);
                        if (e.target.checked) next.add(i);
                        else next.delete(i);
                        setPicked(next);
                      }}
                    />{' '}
                    {f.text}
                  </label>
                ) : (
                  f.text
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      {undo && (
        <div className="settings-undo" role="status" data-testid="settings-memory-undo">
          <span>{counted('settings_memory_removed', undo.removed.length, { n: undo.removed.length })}</span>{' '}
          <button type="button" data-testid="settings-memory-undo-button" onClick={restore}>
            {tr('settings_memory_undo')}
          </button>
          <div key={undo.id} className="settings-undo-bar" style={{ height: 3, background: 'var(--accent)', animation: `settings-undo-shrink ${UNDO_MS}ms linear forwards` }} />
        </div>
      )}
    </div>
  );
}
