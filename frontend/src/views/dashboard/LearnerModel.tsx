// The learner model: the four skill axes and the spoken vocabulary diversity (each a value or
// "no data yet") and, on request, the summary the conversation assistant receives.
import { useEffect, useState } from 'react';
import { useT } from '../../i18n/useT';
import { api } from '../../api';
import './messages';

const AXES = ['listening', 'pronunciation', 'prosody', 'production'] as const;

export function axisScore(summary: unknown, axis: (typeof AXES)[number]): number | null {
  const a = summary && typeof summary === 'object' ? (summary as Record<string, unknown>)[axis] : null;
  const score = a && typeof a === 'object' ? (a as Record<string, unknown>).score : null;
  return typeof score === 'number' && Number.isFinite(score) ? score : null;
}

// The spoken vocabulary diversity (MTLD) of `learner_signals_summary`, rounded; null without one.
export function diversityScore(signals: unknown): number | null {
  const d = signals && typeof signals === 'object' ? (signals as Record<string, unknown>).diversity : null;
  const mtld = d && typeof d === 'object' ? (d as Record<string, unknown>).mtld : null;
  return typeof mtld === 'number' && Number.isFinite(mtld) ? Math.round(mtld) : null;
}

export function LearnerModel() {
  const tr = useT();
  const [summary, setSummary] = useState<unknown>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  // Undefined while asked; a failed read shows as "no data yet", as the report itself never fails.
  const [diversity, setDiversity] = useState<number | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    api.prosody.learnerAxesSummary().then(
      (v) => live && setSummary(v),
      (e) => live && setError(String(e)),
    );
    api.prosody.learnerSignalsSummary().then(
      (v) => live && setDiversity(diversityScore(v)),
      () => live && setDiversity(null),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <section className="dash-chart dash-learner" data-testid="dashboard-learner">
      <h3>{tr('dash_learner_model')}</h3>
      {error ? (
        <p className="dash-error">{error}</p>
      ) : (
        <ul className="dash-list">
          {AXES.map((a) => {
            const score = summary === undefined ? null : axisScore(summary, a);
            return (
              <li key={a} data-testid={`dashboard-axis-${a}`}>
                <span>{tr(`dash_axis_${a}`)}</span>{' '}
                <strong>{summary === undefined ? '' : score === null ? tr('dash_no_data') : Math.round(score)}</strong>
              </li>
            );
          })}
          <li data-testid="dashboard-diversity">
            <span>{tr('dash_diversity')}</span>{' '}
            <strong>{diversity === undefined ? '' : diversity === null ? tr('dash_no_data') : diversity}</strong>
          </li>
        </ul>
      )}
      {summary !== undefined && !error && (
        <>
          <button type="button" aria-expanded={open} data-testid="dashboard-ai-sees" onClick={() => setOpen((o) => !o)}>
            {tr('dash_ai_sees')}
          </button>
          {open && (
            <div>
              <p className="muted">{tr('dash_ai_sees_hint')}</p>
              <pre className="dash-ai-sees" data-testid="dashboard-ai-sees-text">
                {JSON.stringify(summary, null, 2)}
              </pre>
            </div>
          )}
        </>
      )}
    </section>
  );
}
