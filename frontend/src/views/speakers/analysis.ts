// Reading the speech-analysis answers: the two-year window, the batch summary and metric rows.

export type Period = 'day' | 'week' | 'month' | 'year';
export type Metric = 'ttr' | 'mattr' | 'mtld' | 'vocd' | 'word_len' | 'sentence_len';

export const METRICS: { id: Metric; key: string; fields: string[] }[] = [
  { id: 'ttr', key: 'spk_metric_ttr', fields: ['ttr'] },
  { id: 'mattr', key: 'spk_metric_mattr', fields: ['mattr'] },
  { id: 'mtld', key: 'spk_metric_mtld', fields: ['mtld'] },
  { id: 'vocd', key: 'spk_metric_vocd', fields: ['vocd_d', 'vocd'] },
  { id: 'word_len', key: 'spk_metric_word_len', fields: ['avg_word_length', 'avg_word_len'] },
  { id: 'sentence_len', key: 'spk_metric_sentence_len', fields: ['avg_sentence_length', 'avg_sentence_len'] },
];

const ymd = (d: Date) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// The two years up to today, in local dates.
export function analysisWindow(today: Date): { start: string; end: string } {
  const start = new Date(today.getFullYear() - 2, today.getMonth(), today.getDate());
  // 29 February has no twin two years back: the window then starts on 28 February.
  if (start.getMonth() !== today.getMonth()) start.setDate(0);
  return { start: ymd(start), end: ymd(today) };
}

const num = (v: unknown): number | undefined => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function batchSummary(answer: unknown, measuredMs: number): { count: number; errors: number; ms: number } {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const errors = Array.isArray(a.errors) ? a.errors.length : num(a.errors) ?? num(a.error_count) ?? 0;
  const count = num(a.processed) ?? num(a.sources) ?? num(a.analyzed) ?? num(a.count) ?? 0;
  const ms = num(a.elapsed_ms) ?? num(a.duration_ms) ?? num(a.ms) ?? measuredMs;
  return { count, errors, ms: Math.round(ms) };
}

export interface MetricRow {
  date: string;
  values: Partial<Record<Metric, number>>;
  tokens: number;
  reliable: boolean;
}

export function metricRows(raw: unknown): MetricRow[] {
  if (!Array.isArray(raw)) return [];
  const out: MetricRow[] = [];
  for (const r of raw) {
    if (!r || typeof r !== 'object') continue;
    const o = r as Record<string, unknown>;
    const date = String(o.date ?? o.period_start ?? o.period ?? '');
    if (!date) continue;
    const values: Partial<Record<Metric, number>> = {};
    for (const m of METRICS) {
      const v = m.fields.map((f) => num(o[f])).find((x) => x !== undefined);
      if (v !== undefined) values[m.id] = v;
    }
    out.push({
      date,
      values,
      tokens: num(o.token_count) ?? num(o.tokens) ?? 0,
      reliable: o.reliable === true || o.is_reliable === true,
    });
  }
  return out.sort((a, b) => a.date.localeCompare(b.date));
}
