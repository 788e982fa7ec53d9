// The Vocabulary and Sentences tabs: key figures, card states, daily reviews and cards added,
// the interval, stability and difficulty histograms, the review grid and (for word cards) the
// recent words and the streak. Loaded only when one of the tabs opens, with its charts.
import { useEffect, useState } from 'react';
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatNumber } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { Heatmap } from './Heatmap';
import type { DashboardRange } from './rules';
import { fillDays, matureCount, readCardStats, withDayLabels, type CardStats } from './statsRules';
import { api } from '../../api';
import './messages';

// The back end's review grid covers the last 84 days, whatever the range.
const HEAT_DAYS = 84;

function Chart({ title, data, x, testId, color = 'var(--accent)' }: { title: string; data: object[]; x: string; testId: string; color?: string }) {
  const tr = useT();
  return (
    <figure className="dash-chart" data-testid={testId}>
      <figcaption>{title}</figcaption>
      <div className="dash-chart-box">
        <ResponsiveContainer width="100%" height="100%">
          <BarChart data={data} margin={{ top: 4, right: 8, bottom: 0, left: -16 }}>
            <CartesianGrid strokeDasharray="3 3" vertical={false} />
            <XAxis dataKey={x} tick={{ fontSize: 11 }} minTickGap={12} />
            <YAxis allowDecimals={false} tick={{ fontSize: 11 }} />
            <Tooltip />
            <Bar dataKey="count" name={tr('dash_count')} fill={color} isAnimationActive={false} />
          </BarChart>
        </ResponsiveContainer>
      </div>
    </figure>
  );
}

export function StatsTab({ kind, range }: { kind: 'vocab' | 'sentence'; range: DashboardRange }) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const streak = useApp((s) => s.streak);
  const [stats, setStats] = useState<CardStats | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setError(null);
    const call = kind === 'vocab' ? api.vocabulary.vocabGetStats({ rangeDays: range }) : api.study.sentenceGetStats({ rangeDays: range });
    call.then(
      (v) => live && setStats(readCardStats(v)),
      (e) => {
        if (!live) return;
        setStats(null);
        setError(tr('dash_stats_failed', { error: String(e) }));
      },
    );
    return () => {
      live = false;
    };
  }, [kind, range, tr]);

  const prefix = `dashboard-${kind}`;
  if (error) {
    return (
      <p className="dash-error" role="alert" data-testid={`${prefix}-error`}>
        {error}
      </p>
    );
  }
  const figures: [string, string, number | string][] = [
    ['total', 'dash_stat_total', stats?.total ?? '–'],
    ['due', 'dash_stat_due', stats?.dueNow ?? '–'],
    ['reviewed', 'dash_stat_reviewed_today', stats?.todayReviewed ?? '–'],
    ['mature', 'dash_stat_mature', stats ? matureCount(stats) : '–'],
  ];
  if (kind === 'vocab') figures.push(['streak', 'dash_streak', streak?.streakDays ?? '–']);
  const now = Date.now();
  return (
    <div className="dash-stats" data-testid={`${prefix}-stats`} aria-busy={!stats}>
      <div className="dash-tiles">
        {figures.map(([id, key, value]) => (
          <div key={id} className="dash-tile">
            <strong data-testid={`${prefix}-${id}`}>{typeof value === 'number' ? formatNumber(lang, value) : value}</strong>
            <span>{tr(key)}</span>
          </div>
        ))}
      </div>
      {stats && stats.total === 0 ? (
        <p className="dash-empty muted" data-testid={`${prefix}-empty`}>
          {tr('dash_no_cards')}
        </p>
      ) : (
        <div className="dash-charts">
          <Chart title={tr('dash_card_states')} testId={`${prefix}-states`} x="label" data={(stats?.states ?? []).map((s) => ({ label: tr(`dash_state_${s.key}`), count: s.count }))} />
          <Chart title={tr('dash_daily_reviews')} testId={`${prefix}-reviews`} x="label" data={withDayLabels(fillDays(stats?.dailyReviews ?? [], range, now), lang)} />
          <Chart
            title={tr('dash_cards_added')}
            testId={`${prefix}-added`}
            x="label"
            data={withDayLabels(fillDays(stats?.dailyAdded ?? [], range, now), lang)}
            color="var(--success, #4d8c6a)"
          />
          <Chart title={tr('dash_interval_hist')} testId={`${prefix}-intervals`} x="x" data={stats?.intervals ?? []} />
          <Chart title={tr('dash_stability_hist')} testId={`${prefix}-stability`} x="x" data={stats?.stability ?? []} />
          <Chart title={tr('dash_difficulty_hist')} testId={`${prefix}-difficulty`} x="x" data={stats?.difficulty ?? []} />
          <figure className="dash-chart">
            <figcaption>{tr('dash_review_heat')}</figcaption>
            <Heatmap days={stats?.heatmap ?? []} range={HEAT_DAYS} label={tr('dash_review_heat')} testId={`${prefix}-heatmap`} />
          </figure>
          {kind === 'vocab' && (
            <figure className="dash-chart">
              <figcaption>{tr('dash_recent_words')}</figcaption>
              <ul className="dash-recent" data-testid={`${prefix}-recent`}>
                {(stats?.recent ?? []).map((c) => (
                  <li key={c.cardId}>
                    <span>{c.label}</span>{' '}
                    <span className="muted" data-state={c.state}>
                      {tr(`dash_state_${c.state}`)}
                    </span>
                  </li>
                ))}
              </ul>
            </figure>
          )}
        </div>
      )}
    </div>
  );
}

export default StatsTab;
