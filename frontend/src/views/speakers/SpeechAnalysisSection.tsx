// Speech analysis of one speaker: tracking it, running the analysis batch over its media, and
// the chosen metric by day, week, month or year over the last two years.
import { useCallback, useEffect, useState } from 'react';
import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatDate, formatNumber, type DateStyle } from '../../i18n/format';
import type { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { analysisWindow, batchSummary, metricRows, METRICS, type Metric, type Period } from './analysis';
import { api } from '../../api';

type Tr = ReturnType<typeof useT>;

interface Tracked {
  speaker_id: string;
  is_self: boolean;
}

// The `lang_list_tracked_speakers` answer.
function readTracked(raw: unknown): Tracked[] {
  if (!Array.isArray(raw)) return [];
  return raw.map((r: Record<string, unknown>) => ({ speaker_id: String(r.speakerId), is_self: r.isSelf === true }));
}

const PERIODS: Period[] = ['day', 'week', 'month', 'year'];

// A row's date is the first day of its period: a month or a year is written as one.
function periodStyle(period: Period, day: DateStyle): DateStyle {
  return period === 'month' ? 'monthYear' : period === 'year' ? 'year' : day;
}

export function SpeechAnalysisSection({ speakerId, tr }: { speakerId: string; tr: Tr }) {
  const lang = useApp((s) => s.uiLang);
  const [tracked, setTracked] = useState<Tracked | null>(null);
  const [checked, setChecked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [summary, setSummary] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [metric, setMetric] = useState<Metric>('ttr');
  const [period, setPeriod] = useState<Period>('day');
  const [rows, setRows] = useState<ReturnType<typeof metricRows>>([]);

  const fail = (e: unknown) => setError(tr('spk_analysis_failed', { error: String(e) }));

  const loadTracked = useCallback(async () => {
    try {
      const list = readTracked(await api.languageMetrics.langListTrackedSpeakers());
      setTracked(list.find((t) => t.speaker_id === speakerId) ?? null);
    } catch (e) {
      fail(e);
    } finally {
      setChecked(true);
    }
  }, [speakerId]);

  const loadMetrics = useCallback(async () => {
    const w = analysisWindow(new Date(), period);
    try {
      const raw =
        period === 'day'
          ? await api.languageMetrics.langGetDailyMetrics({ speakerId, startDate: w.start, endDate: w.end })
          : await api.languageMetrics.langGetAggregatedMetrics({ speakerId, periodType: period, start: w.start, end: w.end });
      setRows(metricRows(raw));
    } catch (e) {
      setRows([]);
      fail(e);
    }
  }, [speakerId, period]);

  useEffect(() => {
    void loadTracked();
  }, [loadTracked]);
  useEffect(() => {
    if (tracked) void loadMetrics();
  }, [tracked, loadMetrics]);

  async function runBatch() {
    setBusy(true);
    setSummary(null);
    setError(null);
    try {
      await api.languageMetrics.langAddAllVideosForSpeaker({ speakerId });
      const started = performance.now();
      const answer = await api.languageMetrics.langRunBatch();
      const s = batchSummary(answer, Math.round(performance.now() - started));
      setSummary(tr('spk_analysis_done', s, s.count));
      await loadMetrics();
    } catch (e) {
      fail(e);
    } finally {
      setBusy(false);
    }
  }

  async function enable() {
    setError(null);
    try {
      await api.languageMetrics.langAddTrackedSpeaker({ speakerId, isSelf: false });
      setTracked({ speaker_id: speakerId, is_self: false });
    } catch (e) {
      fail(e);
      return;
    }
    await runBatch();
  }

  async function flipSelf() {
    if (!tracked) return;
    try {
      await api.languageMetrics.langAddTrackedSpeaker({ speakerId, isSelf: !tracked.is_self });
      setTracked({ ...tracked, is_self: !tracked.is_self });
    } catch (e) {
      fail(e);
    }
  }

  async function turnOff() {
    try {
      await api.languageMetrics.langRemoveTrackedSpeaker({ speakerId });
      setTracked(null);
      setRows([]);
      setSummary(null);
    } catch (e) {
      fail(e);
    }
  }

  const metricLabel = tr(METRICS.find((m) => m.id === metric)!.key);
  return (
    <section className="spk-analysis" data-testid="speaker-analysis" aria-busy={busy}>
      <h3>{tr('spk_analysis')}</h3>
      {checked && !tracked && (
        <>
          <p className="spk-muted">{tr('spk_analysis_hint')}</p>
          <button type="button" className="primary" disabled={busy} onClick={() => void enable()} data-testid="analysis-enable">
            {tr('spk_analysis_enable')}
          </button>
        </>
      )}
      {tracked && (
        <div className="spk-analysis-actions">
          <button type="button" disabled={busy} onClick={() => void runBatch()} data-testid="analysis-run">
            {tr('spk_analysis_run')}
          </button>
          <label className="spk-check">
            <input type="checkbox" checked={tracked.is_self} onChange={() => void flipSelf()} data-testid="analysis-self" />
            {tr('spk_analysis_self')}
          </label>
          <button type="button" onClick={() => void turnOff()} data-testid="analysis-off">
            {tr('spk_analysis_off')}
          </button>
        </div>
      )}
      {busy && (
        <p className="spk-muted" role="status">
          <progress aria-label={tr('spk_analysis_running')} /> {tr('spk_analysis_running')}
        </p>
      )}
      {summary && (
        <p role="status" data-testid="analysis-summary">
          {summary}
        </p>
      )}
      {error && (
        <p className="spk-error" role="alert" data-testid="analysis-error">
          {error}
        </p>
      )}
      {tracked && (
        <>
          <div className="spk-analysis-pickers">
            <label>
              {tr('spk_metric')}
              <select value={metric} onChange={(e) => setMetric(e.target.value as Metric)} data-testid="analysis-metric">
                {METRICS.map((m) => (
                  <option key={m.id} value={m.id}>
                    {tr(m.key)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {tr('spk_period')}
              <select value={period} onChange={(e) => setPeriod(e.target.value as Period)} data-testid="analysis-period">
                {PERIODS.map((p) => (
                  <option key={p} value={p}>
                    {tr(`spk_period_${p}`)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          {rows.length === 0 ? (
            <p className="spk-muted">{tr('spk_no_metrics')}</p>
          ) : (
            <>
              <div className="spk-chart" data-testid="analysis-chart">
                <ResponsiveContainer width="100%" height={180}>
                  <BarChart data={rows.map((r) => ({ date: r.date, value: r.values[metric] ?? 0 }))}>
                    <CartesianGrid strokeDasharray="3 3" />
                    <XAxis dataKey="date" fontSize={11} tickFormatter={(d: string) => formatDate(lang, d, periodStyle(period, 'dayMonth'))} />
                    <YAxis fontSize={11} />
                    <Tooltip />
                    <Bar dataKey="value" name={metricLabel} fill="var(--accent)" isAnimationActive={false} />
                  </BarChart>
                </ResponsiveContainer>
              </div>
              <table className="spk-table" data-testid="analysis-table">
                <thead>
                  <tr>
                    <th>{tr('spk_col_date')}</th>
                    <th>{metricLabel}</th>
                    <th>{tr('spk_col_tokens')}</th>
                    <th>{tr('spk_col_reliable')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r, i) => (
                    <tr key={`${r.date}-${i}`}>
                      <td>{formatDate(lang, r.date, periodStyle(period, 'date'))}</td>
                      <td>{r.values[metric] === undefined ? '–' : formatNumber(lang, r.values[metric]!, 2)}</td>
                      <td>{r.tokens}</td>
                      <td>{r.reliable === null ? '–' : r.reliable ? tr('spk_yes') : tr('spk_no')}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </>
          )}
        </>
      )}
    </section>
  );
}
