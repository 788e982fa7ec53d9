// The study tab: today's numbers, the deck to study, the settings and a new card, and the start of a session.
import { useCallback, useEffect, useState } from 'react';
import { useApp } from '../../../store';
import { useT } from '../../../i18n/useT';
import { readQueueCounts, readStudyItem, type StudyItem } from '../../../store/slices/study';
import { NewCardForm } from '../newCard';
import { SessionScreen } from '../session';
import { StudySettingsDialog } from './StudySettings';
import { api } from '../../../api';
import type { QueueToday as Today } from '../../../api/study';
import '../messages';
import { useLive } from '../../../shared/useLive';

type Tr = ReturnType<typeof useT>;

const todayCounts = (tr: Tr, today: Today) =>
  (['new', 'learning', 'review'] as const).map((k) => tr(`vs_today_${k}`, { n: today[k] }, today[k])).join(' · ');

interface Deck {
  id: string;
  name: string;
  due: number;
}

function str(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

function readDecks(v: unknown): Deck[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((d): d is Record<string, unknown> => !!d && typeof d === 'object')
    .map((d) => ({ id: String(d.id ?? d.deckId ?? ''), name: str(d.name), due: Number(d.due ?? d.dueCount ?? 0) || 0 }))
    .filter((d) => d.id);
}

type Scope = { kind: 'all' } | { kind: 'default' } | { kind: 'deck'; id: string };

function scopeArgs(s: Scope): Record<string, unknown> {
  if (s.kind === 'default') return { defaultOnly: true };
  if (s.kind === 'deck') return { deckId: s.id };
  return {};
}

export function StudyTab({ tr }: { tr: Tr }) {
  const setView = useApp((s) => s.setLibView);
  const [counts, setCounts] = useState<{ pending: number; total: number } | null>(null);
  const [today, setToday] = useState<Today | null>(null);
  const [decks, setDecks] = useState<Deck[]>([]);
  const [scope, setScope] = useState<Scope>({ kind: 'all' });
  const session = useApp((s) => s.studySession);
  const beginSession = useApp((s) => s.beginStudySession);
  const endSession = useApp((s) => s.endStudySession);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const live = useLive();

  const reload = useCallback(async () => {
    const [c, t, d] = await Promise.allSettled([api.study.studyQueueCounts(), api.study.studyQueueToday(), api.study.studyQueueDeckList()]);
    if (!live.current) return;
    setCounts(c.status === 'fulfilled' ? readQueueCounts(c.value) : { pending: 0, total: 0 });
    setToday(t.status === 'fulfilled' && t.value ? t.value : { new: 0, learning: 0, review: 0 });
    setDecks(d.status === 'fulfilled' ? readDecks(d.value) : []);
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const start = async () => {
    setError(null);
    try {
      const raw = await api.study.studyQueueDue(scopeArgs(scope));
      const items = (Array.isArray(raw) ? raw : []).map(readStudyItem).filter((x): x is StudyItem => !!x);
      if (!live.current) return;
      if (!items.length) {
        void reload();
        return;
      }
      beginSession(items, Date.now());
    } catch (e) {
      if (live.current) setError(tr('vs_load_failed', { error: String(e) }));
    }
  };

  const finish = () => {
    endSession();
    void reload();
  };

  if (session) return <SessionScreen tr={tr} session={session} onEnd={finish} />;

  const noCards = counts !== null && counts.total === 0;
  return (
    <div className="vstudy-idle" data-testid="study-idle">
      <div className="vstudy-stats" aria-busy={counts === null}>
        <div className="vstudy-stat">
          <strong data-testid="study-pending">{counts?.pending ?? '–'}</strong>
          <span>{tr('vs_pending', undefined, counts?.pending ?? 0)}</span>
        </div>
        <div className="vstudy-stat">
          <strong data-testid="study-total">{counts?.total ?? '–'}</strong>
          <span>{tr('vs_total', undefined, counts?.total ?? 0)}</span>
        </div>
        <div className="vstudy-stat">
          <span className="vstudy-stat-label">{tr('vs_today')}</span>
          <span data-testid="study-today">
            {today ? todayCounts(tr, today) : '–'}
          </span>
        </div>
      </div>
      {noCards ? (
        <div className="vstudy-empty" data-testid="study-empty">
          <p>{tr('vs_no_cards')}</p>
          <div className="vstudy-row">
            <button type="button" className="primary" data-testid="study-new-card" onClick={() => setAdding(true)}>
              {tr('vs_new_card')}
            </button>
            <button type="button" data-testid="study-open-library" onClick={() => setView('player')}>
              {tr('vs_open_library')}
            </button>
            <button type="button" data-testid="study-settings-open" onClick={() => setSettingsOpen(true)}>
              {tr('vss_open')}
            </button>
          </div>
        </div>
      ) : (
        <div className="vstudy-row">
          <label className="vstudy-deck">
            <span>{tr('vs_deck_label')}</span>
            <select
              data-testid="study-deck"
              value={scope.kind === 'deck' ? `d:${scope.id}` : scope.kind}
              onChange={(e) => {
                const v = e.target.value;
                setScope(v === 'all' ? { kind: 'all' } : v === 'default' ? { kind: 'default' } : { kind: 'deck', id: v.slice(2) });
              }}
            >
              <option value="all">{tr('vs_deck_all')}</option>
              <option value="default">{tr('vs_deck_default')}</option>
              {decks.map((d) => (
                <option key={d.id} value={`d:${d.id}`}>
                  {d.name} ({d.due})
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="primary" data-testid="study-start" onClick={() => void start()} disabled={counts === null}>
            {tr('vs_start')}
          </button>
          <button type="button" data-testid="study-new-card" onClick={() => setAdding(true)}>
            {tr('vs_new_card')}
          </button>
          <button type="button" data-testid="study-settings-open" onClick={() => setSettingsOpen(true)}>
            {tr('vss_open')}
          </button>
        </div>
      )}
      {settingsOpen && (
        <StudySettingsDialog
          tr={tr}
          onClose={(saved) => {
            setSettingsOpen(false);
            if (saved) void reload();
          }}
        />
      )}
      {counts !== null && !noCards && counts.pending === 0 && <p className="vstudy-hint">{tr('vs_nothing_due')}</p>}
      {error && (
        <p className="vstudy-error" role="alert" data-testid="study-error">
          {error}
        </p>
      )}
      {adding && (
        <NewCardForm
          onClose={(added) => {
            setAdding(false);
            if (added) void reload();
          }}
        />
      )}
    </div>
  );
}

