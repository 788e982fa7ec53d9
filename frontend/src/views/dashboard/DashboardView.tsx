// The dashboard: practice numbers over a chosen range and the activity grid, the card
// statistics of words and sentences, and progress with the leaderboard (the last three load with
// their charts when first opened).
import { Suspense, lazy, useEffect, useState } from 'react';
import { formatNumber } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { Heatmap } from './Heatmap';
import { LearnerModel } from './LearnerModel';
import { DASHBOARD_RANGES, readDashboard, type DashboardData, type DashboardRange } from './rules';
import { api } from '../../api';
import './messages';
import './dashboard.css';

const StatsTab = lazy(() => import('./StatsTab'));
const ProgressTab = lazy(() => import('./ProgressTab'));
const OverviewCharts = lazy(() => import('./OverviewCharts'));

// Today's count against the goal, which the learner raises or lowers (1 to 999).
function GoalTile({ today }: { today: number }) {
  const tr = useT();
  const goal = useApp((s) => Number(s.streak?.dailyGoal) || 10);
  const change = (d: number) => void appStore.getState().setDailyGoal(goal + d);
  return (
    <div className="dash-tile" data-testid="dashboard-goal">
      <strong data-testid="dashboard-goal-value">{tr('dash_goal_of', { count: today, goal })}</strong>
      <span>{tr('dash_goal')}</span>
      <span className="dash-goal-buttons">
        <button type="button" aria-label={tr('dash_goal_down')} disabled={goal <= 1} data-testid="dashboard-goal-down" onClick={() => change(-1)}>
          −
        </button>
        <button type="button" aria-label={tr('dash_goal_up')} disabled={goal >= 999} data-testid="dashboard-goal-up" onClick={() => change(1)}>
          +
        </button>
      </span>
    </div>
  );
}

type Tab = 'overview' | 'vocabulary' | 'sentences' | 'progress';
const TABS: Tab[] = ['overview', 'vocabulary', 'sentences', 'progress'];

export function DashboardView() {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const setView = useApp((s) => s.setLibView);
  const [tab, setTab] = useState<Tab>('overview');
  const [range, setRange] = useState<DashboardRange>(30);
  const [data, setData] = useState<DashboardData | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (tab !== 'overview') return;
    let live = true;
    setError(null);
    api.study.dashboardGetData({ rangeDays: range })
      .then((v) => live && setData(readDashboard(v)))
      .catch((e) => {
        if (!live) return;
        setData(null);
        setError(tr('dash_load_failed', { error: String(e) }));
      });
    return () => {
      live = false;
    };
  }, [range, tab, tr]);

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
        ['avgshadow', 'dash_avg_shadow', data.avgComposite === null ? '–' : Math.round(data.avgComposite)],
        ['watchtoday', 'dash_watch_today', Math.floor(data.watchTodayMs / 60_000)],
        ['watchtotal', 'dash_watch_total', Math.floor(data.watchTotalMs / 60_000)],
      ]
    : [];

  return (
    <section className="view dash" data-testid="view-dashboard">
      <header className="dash-head" data-testid="dashboard-head">
        <h1 className="view-title">{tr('nav_dashboard')}</h1>
        <div className="dash-tabs" role="tablist" data-testid="dashboard-tabs">
          {TABS.map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              className={tab === t ? 'dash-tab active' : 'dash-tab'}
              data-testid={`dashboard-tab-${t}`}
              onClick={() => setTab(t)}
            >
              {tr(`dash_tab_${t}`)}
            </button>
          ))}
        </div>
        <div className="dash-ranges" role="group" data-testid="dashboard-ranges" style={tab === 'progress' ? { visibility: 'hidden' } : undefined}>
          {DASHBOARD_RANGES.map((r) => (
            <button key={r} type="button" aria-pressed={range === r} className={range === r ? 'active' : ''} data-testid={`dashboard-range-${r}`} onClick={() => setRange(r)}>
              {tr(`dash_range_${r}`)}
            </button>
          ))}
        </div>
      </header>
      {tab === 'vocabulary' || tab === 'sentences' ? (
        <Suspense fallback={<div className="dash-body" aria-busy />}>
          <StatsTab kind={tab === 'vocabulary' ? 'vocab' : 'sentence'} range={range} />
        </Suspense>
      ) : tab === 'progress' ? (
        <Suspense fallback={<div className="dash-body" aria-busy />}>
          <ProgressTab />
        </Suspense>
      ) : (
      <>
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
                  <strong data-testid={`dashboard-${id}-value`}>{typeof value === 'number' ? formatNumber(lang, value) : value}</strong>
                  <span>{tr(key)}</span>
                </div>
              ))}
              {data && <GoalTile today={data.todayCount} />}
            </div>
            {data && (
              <div className="dash-activity">
                <h2>{tr('dash_activity')}</h2>
                <Heatmap days={data.activityHeatmap} range={range} label={tr('dash_activity')} testId="dashboard-heatmap" />
              </div>
            )}
            {data && (
              <Suspense fallback={null}>
                <OverviewCharts data={data} range={range} />
              </Suspense>
            )}
            {data && <LearnerModel />}
          </>
        )}
      </div>
      </>
      )}
    </section>
  );
}
