// The Overview's charts: practice per day over the range and the score trends. Loaded with the
// chart library when the Overview has data to draw.
import { Bar, BarChart, CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import type { DashboardData, DashboardRange } from './rules';
import { fillDays, withDayLabels } from './statsRules';
import './messages';

// One point per day that has a score in either line.
function trendRows(data: DashboardData) {
  const rows = new Map<string, { day: string; pron?: number; composite?: number }>();
  for (const p of data.pronTrend) rows.set(p.day, { ...rows.get(p.day), day: p.day, pron: Math.round(p.value) });
  for (const p of data.compositeTrend) rows.set(p.day, { ...rows.get(p.day), day: p.day, composite: Math.round(p.value) });
  return [...rows.values()].sort((a, b) => (a.day < b.day ? -1 : 1));
}

export function OverviewCharts({ data, range }: { data: DashboardData; range: DashboardRange }) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const trends = withDayLabels(trendRows(data), lang);
  return (
    <div className="dash-charts">
      <figure className="dash-chart" data-testid="dashboard-daily">
        <figcaption>{tr('dash_daily_practice')}</figcaption>
        <div className="dash-chart-box">
          <ResponsiveContainer width="100%" height="100%">
            <BarChart data={withDayLabels(fillDays(data.dailyActivity, range, Date.now()), lang)} margin={{ top: 4, right: 8, bottom: 0, left: -16 }}>
              <CartesianGrid strokeDasharray="3 3" vertical={false} />
              <XAxis dataKey="label" tick={{ fontSize: 11 }} minTickGap={12} />
              <YAxis allowDecimals={false} tick={{ fontSize: 11 }} />
              <Tooltip />
              <Bar dataKey="count" name={tr('dash_count')} fill="var(--accent)" isAnimationActive={false} />
            </BarChart>
          </ResponsiveContainer>
        </div>
      </figure>
      <figure className="dash-chart" data-testid="dashboard-trends">
        <figcaption>{tr('dash_score_trends')}</figcaption>
        <div className="dash-chart-box">
          {trends.length === 0 ? (
            <p className="muted">{tr('dash_no_scores')}</p>
          ) : (
            <ResponsiveContainer width="100%" height="100%">
              <LineChart data={trends} margin={{ top: 4, right: 8, bottom: 0, left: -16 }}>
                <CartesianGrid strokeDasharray="3 3" vertical={false} />
                <XAxis dataKey="label" tick={{ fontSize: 11 }} minTickGap={12} />
                <YAxis domain={[0, 100]} tick={{ fontSize: 11 }} />
                <Tooltip />
                <Legend />
                <Line dataKey="pron" name={tr('dash_avg_pron')} stroke="var(--accent)" connectNulls isAnimationActive={false} />
                <Line dataKey="composite" name={tr('dash_avg_shadow')} stroke="var(--success, #4d8c6a)" connectNulls isAnimationActive={false} />
              </LineChart>
            </ResponsiveContainer>
          )}
        </div>
      </figure>
    </div>
  );
}

export default OverviewCharts;
