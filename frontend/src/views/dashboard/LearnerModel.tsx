// The learner model: the four skill axes (a score or "no data yet") and, on request, the summary
// the conversation assistant receives.
import { useEffect, useState } from 'react';
import { invoke } from '../../bridge/invoke';
import { useT } from '../../i18n/useT';
import './messages';

const AXES = ['listening', 'pronunciation', 'prosody', 'production'] as const;

export function axisScore(summary: unknown, axis: (typeof AXES)[number]): number | null {
  const a = summary && typeof summary === 'object' ? (summary as Record<string, unknown>)[axis] : null;
  const score = a && typeof a === 'object' ? (a as Record<string, unknown>).score : null;
  return typeof score === 'number' && Number.isFinite(score) ? score : null;
}

export function LearnerModel() {
  const tr = useT();
  const [summary, setSummary] = useState<unknown>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let live = true;
    invoke('learner_axes_summary', {}).then(
      (v) => live && setSummary(v),
      (e) => live && setError(String(e)),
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
