// Reading the speech-analysis answers: the two-year window, the batch summary and metric rows.

export type Period = 'day' | 'week' | 'month' | 'year';
export type Metric = 'ttr' | 'mattr' | 'mtld' | 'vocd' | 'word_len' | 'sentence_len';

// Each metric and the key of its value in a per-source or period row.
export const METRICS: { id: Metric; key: string; field: string }[] = [
  { id: 'ttr', key: 'spk_metric_ttr', field: 'ttr' },
  { id: 'mattr', key: 'spk_metric_mattr', field: 'mattr' },
  { id: 'mtld', key: 'spk_metric_mtld', field: 'mtld' },
  { id: 'vocd', key: 'spk_metric_vocd', field: 'vocdD' },
  { id: 'word_len', key: 'spk_metric_word_len', field: 'avgWordLength' },
  { id: 'sentence_len', key: 'spk_metric_sentence_len', field: 'avgSentenceLength' },
];

const ymd = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// The two years up to today, in local dates. A period is read only when it lies wholly inside
// the window, so for weeks, months and years the window runs to the end of the period that holds
// today: the current one is shown while it is still running.
export function analysisWindow(today: Date, period: Period = 'day'): { start: string; end: string } {
  const start = new Date(today.getFullYear() - 2, today.getMonth(), today.getDate());
  // 29 February has no twin two years back: the window then starts on 28 February.
  if (start.getMonth() !== today.getMonth()) start.setDate(0);
  const end = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  if (period === 'week') end.setDate(end.getDate() + ((7 - end.getDay()) % 7));
  else if (period === 'month') end.setMonth(end.getMonth() + 1, 0);
  else if (period === 'year') end.setMonth(12, 0);
  return { start: ymd(start), end: ymd(end) };
}

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

// The `lang_run_batch` answer; the time measured on the page stands in when it has none.
export function batchSummary(answer: unknown, measuredMs: number): { count: number; errors: number; ms: number } {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const ms = num(a.durationMs) ?? measuredMs;
  return { count: num(a.processedCount) ?? 0, errors: num(a.errorCount) ?? 0, ms: Math.round(ms) };
}

export interface MetricRow {
  date: string;
  values: Partial<Record<Metric, number>>;
  tokens: number;
  // Per-source rows only: periods carry no reliability.
  reliable: boolean | null;
}

// Rows of `lang_get_daily_metrics` (by speech date) or `lang_get_aggregated_metrics` (by a
// period's first day), in date order.
export function metricRows(raw: unknown): MetricRow[] {
  if (!Array.isArray(raw)) return [];
  const out: MetricRow[] = [];
  for (const r of raw) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    const date = String(o.speechDate ?? o.periodStart ?? '');
    if (!date) continue;
    const values: Partial<Record<Metric, number>> = {};
    for (const m of METRICS) {
      const v = num(o[m.field]);
      if (v !== undefined) values[m.id] = v;
    }
    out.push({
      date,
      values,
      tokens: num(o.tokens) ?? num(o.totalTokens) ?? 0,
      reliable: typeof o.isReliable === 'boolean' ? o.isReliable : null,
    });
  }
  return out.sort((a, b) => a.date.localeCompare(b.date));
}
