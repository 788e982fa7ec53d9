// The learner profile's skills: one tile per axis the sessions have measured, with its score,
// its recent trend and its attempts; choosing a tile lists what keeps going wrong there.
import { useState } from 'react';
import { useT } from '../i18n/useT';
import { Loaded, useLoader } from './useLoader';
import { api } from '../api';
import './messages';

export const SKILL_AXES: [string, string][] = [
  ['listening', 'settings_skill_listening'],
  ['pronunciation', 'settings_skill_pronunciation'],
  ['prosody', 'settings_skill_prosody'],
  ['production', 'settings_skill_production'],
];

// "Up 3 recently" / "Down 2 recently"; nothing when the rounded trend is 0 or unknown.
export function trendText(trend: number | null | undefined): { key: string; n: number } | null {
  if (trend == null) return null;
  const n = Math.round(trend);
  if (n === 0) return null;
  return n > 0 ? { key: 'settings_skill_up', n } : { key: 'settings_skill_down', n: -n };
}

export function Skills() {
  const tr = useT();
  const [state, retry] = useLoader(() => api.prosody.learnerAxesSummary());
  const [open, setOpen] = useState<string | null>(null);
  return (
    <div className="settings-field" data-testid="settings-skills">
      <strong>{tr('settings_skills_title')}</strong>
      <p className="muted">{tr('settings_skills_hint')}</p>
      <Loaded state={state} retry={retry}>
        {(axes) => {
          const shown = SKILL_AXES.filter(([id]) => {
            const a = axes?.[id];
            return a && (a.score != null || (a.weak_items?.length ?? 0) > 0);
          });
          if (shown.length === 0) return <p className="muted">{tr('settings_skills_empty')}</p>;
          const chosen = open ? axes?.[open] : null;
          return (
            <>
              <div className="settings-row-start">
                {shown.map(([id, key]) => {
                  const a = axes![id]!;
                  const trend = trendText(a.trend);
                  return (
                    <button
                      key={id}
                      type="button"
                      className={`settings-card skill-tile${open === id ? ' active' : ''}`}
                      aria-pressed={open === id}
                      onClick={() => setOpen(open === id ? null : id)}
                      data-testid={`settings-skill-${id}`}
                    >
                      <strong>{tr(key)}</strong>
                      {a.score != null && <span className="skill-score">{Math.round(a.score)}</span>}
                      {trend && <span className="muted">{tr(trend.key, { n: trend.n })}</span>}
                      <span className="muted">{tr('settings_skill_attempts', { n: a.attempts ?? 0 }, a.attempts ?? 0)}</span>
                    </button>
                  );
                })}
              </div>
              {open && (
                <ul className="settings-history" data-testid="settings-skill-issues">
                  {(chosen?.weak_items ?? []).length === 0 ? (
                    <li>{tr('settings_skill_no_issues')}</li>
                  ) : (
                    chosen!.weak_items!.map((w, i) => (
                      <li key={i}>
                        {w.label}
                        {w.count ? ` ×${w.count}` : ''}
                      </li>
                    ))
                  )}
                </ul>
              )}
            </>
          );
        }}
      </Loaded>
    </div>
  );
}
