// What the dashboard reads from `dashboard_get_data`, and the cells of its activity grid.
import type { DashboardData as DashboardAnswer } from '../../api/study';

export const DASHBOARD_RANGES = [30, 90, 365] as const;
export type DashboardRange = (typeof DASHBOARD_RANGES)[number];

// The answer as the view keeps it: a trend holds only the points the back end could compute, and
// the frozen days are not shown.
export type DashboardData = Omit<DashboardAnswer, 'pronTrend' | 'compositeTrend' | 'frozenDays'> & {
  pronTrend: { day: string; value: number }[];
  compositeTrend: { day: string; value: number }[];
};

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function readDashboard(v: unknown): DashboardData {
  const r = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const dayCounts = (v: unknown) =>
    (Array.isArray(v) ? v : [])
      .filter((h): h is Record<string, unknown> => !!h && typeof h === 'object' && typeof (h as Record<string, unknown>).day === 'string')
      .map((h) => ({ day: h.day as string, count: num(h.count) }));
  // A point the back end could not compute comes as null and is left out of the line.
  const trend = (v: unknown) =>
    (Array.isArray(v) ? v : [])
      .filter((h): h is Record<string, unknown> => !!h && typeof h === 'object' && typeof (h as Record<string, unknown>).day === 'string' && typeof (h as Record<string, unknown>).value === 'number')
      .map((h) => ({ day: h.day as string, value: h.value as number }));
  return {
    streakDays: num(r.streakDays),
    bestStreak: num(r.bestStreak),
    todayCount: num(r.todayCount),
    totalEvents: num(r.totalEvents),
    pronCount: num(r.pronCount),
    dictationCount: num(r.dictationCount),
    vocabReviewCount: num(r.vocabReviewCount),
    shadowReviewCount: num(r.shadowReviewCount),
    avgPronScore: typeof r.avgPronScore === 'number' ? r.avgPronScore : null,
    avgComposite: typeof r.avgComposite === 'number' ? r.avgComposite : null,
    watchTodayMs: num(r.watchTodayMs),
    watchTotalMs: num(r.watchTotalMs),
    activityHeatmap: dayCounts(r.activityHeatmap),
    dailyActivity: dayCounts(r.dailyActivity),
    pronTrend: trend(r.pronTrend),
    compositeTrend: trend(r.compositeTrend),
  };
}

function dayKey(ms: number): string {
  return new Date(ms).toISOString().slice(0, 10);
}

// One cell per day of the range ending today (UTC days, as the back end keys them), oldest
// first, in weeks of seven from Sunday; `level` is 0 (none) to 4 (the busiest day).
export function heatCells(days: { day: string; count: number }[], rangeDays: number, todayMs: number) {
  const counts = new Map(days.map((d) => [d.day, d.count]));
  const max = Math.max(0, ...days.map((d) => d.count));
  const start = todayMs - (rangeDays - 1) * 86_400_000;
  const lead = new Date(start).getUTCDay();
  const cells: { day: string; count: number; level: number; col: number; row: number }[] = [];
  for (let i = 0; i < rangeDays; i++) {
    const day = dayKey(start + i * 86_400_000);
    const count = counts.get(day) ?? 0;
    const level = count <= 0 || max <= 0 ? 0 : Math.min(4, Math.ceil((count / max) * 4));
    const slot = lead + i;
    cells.push({ day, count, level, col: Math.floor(slot / 7), row: slot % 7 });
  }
  return cells;
}
