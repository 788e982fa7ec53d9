// The dashboard: practice numbers over a chosen range and the activity grid.
import { useEffect, useState } from 'react';
import { invoke } from '../../bridge/invoke';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { DASHBOARD_RANGES, heatCells, readDashboard, type DashboardData, type DashboardRange } from './rules';
import './messages';
import './dashboard.css';

const CELL = 12;
const GAP = 2;

function Heatmap({ data, range, label }: { data: DashboardData; range: DashboardRange; label: string }) {
  const tr = useT();
  const cells = heatCells(data.activityHeatmap, range, Date.now());
  const cols = (cells[cells.length - 1]?.col ?? 0) + 1;
  return (
    <svg
      className="dash-heat"
      role="img"
      aria-label={label}
      data-testid="dashboard-heatmap"
      width={cols * (CELL + GAP)}
      height={7 * (CELL + GAP)}
      viewBox={`0 0 ${cols * (CELL + GAP)} ${7 * (CELL + GAP)}`}
    >
      {cells.map((c) => (
        <rect key={c.day} x={c.col * (CELL + GAP)} y={c.row * (CELL + GAP)} width={CELL} height={CELL} rx={2} className={`lvl${c.level}`} data-day={c.day}>
          <title>{tr('dash_day_count', { day: c.day, count: c.count })}</title>
        </rect>
      ))}
    </svg>
  );
}

export function DashboardView() {
  const tr = useT();
  const setView = useApp((s) => s.setLibView);
  const [range, setRange] = useState<DashboardRange>(30);
  const [data, setData] = useState<DashboardData | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setError(null);
    invoke('dashboard_get_data', { rangeDays: range })
      .then((v) => live && setData(readDashboard(v)))
      .catch((e) => {
        if (!live) return;
        setData(null);
        setError(tr('dash_load_failed', { error: String(e) }));
      });
    return () => {
      live = false;
    };
  }, [range, tr]);

  const tiles: [string, string, string | number][] = data
    ? [
        ['streak', 'dash_streak', data.streakDays],
        ['best', 'dash_best_streak', data.bestStreak],
        ['today', 'dash_today', data.todayCount],
        ['total', 'dash_total', data.totalEvents],
        ['vocab', 'dash_vocab_reviews', data.vocabReviewCount],
        ['shadow', 'dash_shadow_reviews', data.shadowReviewCount],
        ['pron', 'dash_pron', data.pronCount],
        ['dictation', 'dash_dictation', data.dictationCount],
        ['avgpron', 'dash_avg_pron', data.avgPronScore === null ? '–' : Math.round(data.avgPronScore)],
      ]
    : [];

  return (
    <section className="view dash" data-testid="view-dashboard">
      <header className="dash-head" data-testid="dashboard-head">
        <h1 className="view-title">{tr('nav_dashboard')}</h1>
        <div className="dash-tabs" role="tablist">
          <button type="button" role="tab" aria-selected className="dash-tab active">
            {tr('dash_tab_overview')}
          </button>
        </div>
        <div className="dash-ranges" role="group" data-testid="dashboard-ranges">
          {DASHBOARD_RANGES.map((r) => (
            <button key={r} type="button" aria-pressed={range === r} className={range === r ? 'active' : ''} data-testid={`dashboard-range-${r}`} onClick={() => setRange(r)}>
              {tr(`dash_range_${r}`)}
            </button>
          ))}
        </div>
      </header>
      {error && (
        <p className="dash-error" role="alert" data-testid="dashboard-error">
          {error}
        </p>
      )}
      <div className="dash-body" aria-busy={data === null && !error}>
        {data && data.totalEvents === 0 ? (
          <div className="dash-empty" data-testid="dashboard-empty">
            <p>{tr('dash_empty')}</p>
            <button type="button" className="primary" data-testid="dashboard-go-study" onClick={() => setView('card-study')}>
              {tr('dash_go_study')}
            </button>
          </div>
        ) : (
          <>
            <div className="dash-tiles">
              {(data ? tiles : []).map(([id, key, value]) => (
                <div key={id} className="dash-tile" data-testid={`dashboard-${id}`}>
                  <strong data-testid={`dashboard-${id}-value`}>{value}</strong>
                  <span>{tr(key)}</span>
                </div>
              ))}
            </div>
            {data && (
              <div className="dash-activity">
                <h2>{tr('dash_activity')}</h2>
                <Heatmap data={data} range={range} label={tr('dash_activity')} />
              </div>
            )}
          </>
        )}
      </div>
    </section>
  );
}
