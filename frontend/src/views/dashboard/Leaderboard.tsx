// The practice leaderboard: this week's or all-time experience of everyone or of the people the
// learner follows, and the learner's weekly league with its promotion and demotion zones.
import { CaretDown } from '@phosphor-icons/react/CaretDown';
import { CaretUp } from '@phosphor-icons/react/CaretUp';
import { useEffect, useState } from 'react';
import { accountClient } from '../../auth';
import { accountConfig } from '../../auth/config';
import { leaderboardSync } from '../../companions/leaderboardService';
import { formatNumber } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import { readBoard, readLeague, type Board, type League, type Period, type Scope } from './leaderboardData';
import { FOLLOW_LIMIT, TIER_KEYS, isoWeekKey, lastWeekKey, outcomeLine } from '../../companions/leaderboardRules';
import { api } from '../../api';
import './leaderboardMessages';

const SCOPES: Scope[] = ['global', 'friends', 'league'];
const PERIODS: Period[] = ['week', 'all'];

type Loaded = { kind: 'board'; board: Board } | { kind: 'league'; league: League };

function BoardList({ board, me, period, scope }: { board: Board; me: string; period: Period; scope: Scope }) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  if (board.rows.length === 0) {
    if (scope === 'friends') {
      return (
        <div className="lb-empty" data-testid="leaderboard-friends-empty">
          <p>{tr('lb_friends_empty')}</p>
          <button
            type="button"
            // Without a browser nothing opens, which the learner sees.
            onClick={() => void api.media.openUrl({ url: new URL(accountConfig().emailReturnUrl).origin }).catch(() => {})}
          >
            {tr('lb_open_community')}
          </button>
        </div>
      );
    }
    return <p className="lb-empty muted">{tr('lb_empty')}</p>;
  }
  return (
    <>
      {board.capped && (
        <p className="muted" data-testid="leaderboard-follow-cap">
          {tr('lb_follow_cap', { n: FOLLOW_LIMIT })}
        </p>
      )}
      <ol className="lb-rows" data-testid="leaderboard-rows">
        {board.rows.map((r) => (
          <li key={r.uid} className={r.uid === me ? 'lb-row me' : 'lb-row'} data-testid="leaderboard-row" data-uid={r.uid}>
            <span className="lb-rank">{r.rank}</span>
            <span className="lb-name">{r.uid === me ? `${r.name} (${tr('lb_you')})` : r.name}</span>
            <span className="lb-level muted">{tr('lb_level', { level: r.level })}</span>
            <span />
            <span className="lb-xp" data-testid="leaderboard-row-xp">
              {tr('lb_xp', { xp: formatNumber(lang, period === 'week' ? r.weeklyXp : r.xp) })}
            </span>
          </li>
        ))}
      </ol>
      {board.myRank !== null && (
        <p className="lb-my-rank" data-testid="leaderboard-my-rank">
          {tr('lb_your_rank', { rank: board.myRank })}
        </p>
      )}
    </>
  );
}

function LeagueList({ league, me }: { league: League; me: string }) {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  const outcome = league.last ? outcomeLine(league.last.outcome, league.last.tier) : null;
  return (
    <>
      {outcome && (
        <p className="lb-outcome" data-testid="leaderboard-outcome">
          {tr(outcome.key, { tier: tr(TIER_KEYS[outcome.tier]) })}
        </p>
      )}
      {league.tier === null ? (
        <p data-testid="leaderboard-not-placed">{tr('lb_not_placed')}</p>
      ) : (
        <>
          <h3 data-testid="leaderboard-tier">{tr(TIER_KEYS[league.tier])}</h3>
          <ol className="lb-rows" data-testid="leaderboard-members">
            {league.members.map((m, i) => (
              <li key={m.uid} className={`lb-row${m.uid === me ? ' me' : ''}${m.mark ? ` ${m.mark}` : ''}`} data-testid="leaderboard-member" data-mark={m.mark ?? ''}>
                <span className="lb-rank">{i + 1}</span>
                <span className="lb-name">{m.uid === me ? `${m.name} (${tr('lb_you')})` : m.name}</span>
                <span />
                {m.mark ? (
                  <span className="lb-mark" role="img" aria-label={tr(m.mark === 'promote' ? 'lb_promote_zone' : 'lb_demote_zone')} title={tr(m.mark === 'promote' ? 'lb_promote_zone' : 'lb_demote_zone')}>
                    {m.mark === 'promote' ? <CaretUp size={16} weight="bold" aria-hidden="true" /> : <CaretDown size={16} weight="bold" aria-hidden="true" />}
                  </span>
                ) : (
                  <span className="lb-mark" />
                )}
                <span className="lb-xp">{tr('lb_xp', { xp: formatNumber(lang, m.weeklyXp) })}</span>
              </li>
            ))}
          </ol>
        </>
      )}
    </>
  );
}

export function Leaderboard() {
  const tr = useT();
  const me = useApp((s) => s.authUser?.id ?? null);
  const [joined, setJoined] = useState<boolean | null>(null);
  const [joining, setJoining] = useState(false);
  const [scope, setScope] = useState<Scope>('global');
  const [period, setPeriod] = useState<Period>('week');
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [failed, setFailed] = useState(false);
  const [reload, setReload] = useState(0);

  useEffect(() => {
    let live = true;
    void leaderboardSync.isOptedIn().then((v) => live && setJoined(v));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!joined || !me) return;
    let live = true;
    setLoaded(null);
    setFailed(false);
    const now = Date.now();
    const week = isoWeekKey(now);
    const read: Promise<Loaded> =
      scope === 'league'
        ? readLeague(accountClient(), me, week, lastWeekKey(now)).then((league) => ({ kind: 'league', league }))
        : readBoard(accountClient(), me, scope, period, week).then((board) => ({ kind: 'board', board }));
    read.then(
      (v) => live && setLoaded(v),
      (e) => {
        if (!live) return;
        console.warn('leaderboard read failed:', e);
        setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [joined, me, scope, period, reload]);

  const join = async () => {
    setJoining(true);
    const ok = await leaderboardSync.optIn();
    setJoining(false);
    if (ok) {
      setJoined(true);
      setReload((n) => n + 1);
    } else setFailed(true);
  };

  return (
    <section className="lb" data-testid="leaderboard" aria-busy={joined === null || (!!joined && !loaded && !failed)}>
      <h2>{tr('lb_title')}</h2>
      {joined === false && (
        <div className="lb-join">
          <p className="muted">{tr('lb_join_hint')}</p>
          <button type="button" className="primary" disabled={joining} data-testid="leaderboard-join" onClick={() => void join()}>
            {tr('lb_join')}
          </button>
        </div>
      )}
      {joined && (
        <>
          <div className="lb-controls">
            <div className="segmented" role="tablist" aria-label={tr('lb_title')}>
              {SCOPES.map((s) => (
                <button key={s} type="button" role="tab" aria-selected={scope === s} className={scope === s ? 'active' : ''} data-testid={`leaderboard-scope-${s}`} onClick={() => setScope(s)}>
                  {tr(`lb_scope_${s}`)}
                </button>
              ))}
            </div>
            {scope !== 'league' && (
              <div className="segmented" role="group">
                {PERIODS.map((p) => (
                  <button key={p} type="button" aria-pressed={period === p} className={period === p ? 'active' : ''} data-testid={`leaderboard-period-${p}`} onClick={() => setPeriod(p)}>
                    {tr(`lb_period_${p}`)}
                  </button>
                ))}
              </div>
            )}
          </div>
          <div className="lb-body">
            {failed ? (
              <p className="dash-error" role="alert" data-testid="leaderboard-error">
                {tr('lb_unavailable')}
              </p>
            ) : loaded?.kind === 'board' && scope !== 'league' ? (
              <BoardList board={loaded.board} me={me ?? ''} period={period} scope={scope} />
            ) : loaded?.kind === 'league' && scope === 'league' ? (
              <LeagueList league={loaded.league} me={me ?? ''} />
            ) : null}
          </div>
        </>
      )}
    </section>
  );
}

export default Leaderboard;
