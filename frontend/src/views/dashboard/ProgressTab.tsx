// The Progress tab: level and experience with where it came from, badges, today's challenges,
// freezes and bests, the mascot's tip, and the practice leaderboard. Loaded with its chart only
// when the tab opens.
import { useEffect, useMemo, useState } from 'react';
import { Bird } from '@phosphor-icons/react/Bird';
import { Bar, BarChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatNumber } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { Leaderboard } from './Leaderboard';
import { mascotTips, readProgress } from './statsRules';
import './messages';

export function ProgressTab() {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const progression = useApp((s) => s.progression);
  const streak = useApp((s) => s.streak);
  const [tip, setTip] = useState(0);
  useEffect(() => {
    void appStore.getState().refreshProgression();
  }, []);
  const f = useMemo(() => readProgress(progression), [progression]);
  const tips = mascotTips(f, streak);

  return (
    <div className="dash-progress" data-testid="dashboard-progress" aria-busy={!progression}>
      <div className="dash-tiles">
        <div className="dash-tile">
          <strong data-testid="dashboard-level">{tr('dash_level', { level: f.level })}</strong>
          <span>{tr('dash_total_xp', { xp: formatNumber(lang, f.xp) })}</span>
          <progress max={1} value={f.levelProgress} aria-label={tr('dash_level', { level: f.level })} />
        </div>
        <div className="dash-tile">
          <strong data-testid="dashboard-freezes">{f.freezes}</strong>
          <span>{tr('dash_freezes')}</span>
        </div>
        <div className="dash-tile">
          <strong>{formatNumber(lang, f.bestDailyXp)}</strong>
          <span>{tr('dash_best_day')}</span>
        </div>
        <div className="dash-tile">
          <strong>{f.bestShadowScore === null ? '–' : Math.round(f.bestShadowScore)}</strong>
          <span>{tr('dash_best_score')}</span>
        </div>
      </div>
      <div className="dash-charts">
        <figure className="dash-chart" data-testid="dashboard-xp-sources">
          <figcaption>{tr('dash_xp_sources')}</figcaption>
          <div className="dash-chart-box">
            <ResponsiveContainer width="100%" height="100%">
              <BarChart data={f.sources.map((s) => ({ label: tr(`dash_src_${s.key}`), xp: s.xp }))} layout="vertical" margin={{ top: 4, right: 12, bottom: 0, left: 24 }}>
                <XAxis type="number" allowDecimals={false} tick={{ fontSize: 11 }} />
                <YAxis type="category" dataKey="label" tick={{ fontSize: 11 }} width={110} />
                <Tooltip />
                <Bar dataKey="xp" name="XP" fill="var(--accent)" isAnimationActive={false} />
              </BarChart>
            </ResponsiveContainer>
          </div>
        </figure>
        <section className="dash-chart">
          <h3>{tr('dash_challenges')}</h3>
          <ul className="dash-list" data-testid="dashboard-challenges">
            {f.challenges.map((c) => (
              <li key={c.id} className={c.completed ? 'done' : ''}>
                <span>{c.key ? tr(c.key, { n: c.target }, c.target) : c.id}</span>{' '}
                <span className="muted">{tr('dash_ch_done', { n: Math.min(c.progress, c.target), m: c.target })}</span>
              </li>
            ))}
          </ul>
        </section>
        <section className="dash-chart">
          <h3>{tr('dash_badges_earned')}</h3>
          {f.earned.length === 0 ? (
            <p className="muted">{tr('dash_badges_none')}</p>
          ) : (
            <ul className="dash-list" data-testid="dashboard-badges">
              {f.earned.map((b) => (
                <li key={b.id}>{tr(`dash_badge_${b.id}`)}</li>
              ))}
            </ul>
          )}
          <h3>{tr('dash_badges_next')}</h3>
          <ul className="dash-list">
            {f.upNext.map((b) => (
              <li key={b.id}>
                {tr(`dash_badge_${b.id}`)}{' '}
                <span className="muted">{tr('dash_badge_progress', { progress: b.progress, threshold: b.threshold })}</span>
              </li>
            ))}
          </ul>
        </section>
        <button type="button" className="dash-mascot" data-testid="dashboard-mascot" onClick={() => setTip((n) => n + 1)}>
          <Bird size={32} aria-hidden="true" />
          <span>
            <span data-testid="dashboard-tip">{tr(tips[tip % tips.length])}</span>
            <span className="muted"> {tr('dash_tip_more')}</span>
          </span>
        </button>
      </div>
      <Leaderboard />
    </div>
  );
}

export default ProgressTab;
