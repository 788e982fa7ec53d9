// The parts the feedback session draws: the summary with its chart, the findings over the session,
// the answer shown with its lesson and analysis, and the footer of exports.
import Markdown from 'react-markdown';
import { Bar, BarChart, CartesianGrid, Legend, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { isSafeLink } from '../../shared/sanitise';
import { appStore } from '../../store';
import { playRange } from '../player/playback';
import { LiveLesson } from './LiveLesson';
import { correctionsOf, lessonOpening, type ReportEntry } from './rules';
import type { SessionActions } from './sessionActions';
import type { SessionEvent, SessionState } from './feedbackModel';

// Links in a reply open only as web or mail addresses, through the program; anything else stays
// text.
function ReplyLink({ href, children }: { href?: string; children?: React.ReactNode }) {
  const tt = useT();
  if (!href || !isSafeLink(href) || href.trim().toLowerCase().startsWith('http:')) return <span>{children}</span>;
  return (
    <a
      href={href}
      onClick={(e) => {
        e.preventDefault();
        api.media.openUrl({ url: href }).catch((err) => appStore.getState().notify(tt('fb_link_refused', { error: String(err) }), 'error'));
      }}
    >
      {children}
    </a>
  );
}

const Reply = ({ text }: { text: string }) => (
  <Markdown skipHtml components={{ a: ReplyLink }}>
    {text}
  </Markdown>
);

export function SessionSummary({ summary, entries }: { summary: { avgScore: number | null; avgWpm: number; corrections: number }; entries: readonly ReportEntry[] }) {
  const tt = useT();
  return (
    <>
      <dl className="fb-summary" data-testid="fb-summary" style={{ display: 'flex', gap: '1.5em' }}>
        <div>
          <dt>{tt('fb_avg_score')}</dt>
          <dd data-testid="fb-avg-score">{summary.avgScore ?? '—'}</dd>
        </div>
        <div>
          <dt>{tt('fb_avg_wpm')}</dt>
          <dd data-testid="fb-avg-wpm">{summary.avgWpm}</dd>
        </div>
        <div>
          <dt>{tt('fb_corrections')}</dt>
          <dd data-testid="fb-corrections">{summary.corrections}</dd>
        </div>
      </dl>
      <figure className="fb-chart" style={{ height: 160, margin: 0 }}>
        <figcaption className="muted">{tt('fb_chart')}</figcaption>
        <ResponsiveContainer width="100%" height={140}>
          <BarChart data={entries.map((e, i) => ({ n: i + 1, wpm: e.answer.wpm, score: e.score ?? 0 }))}>
            <CartesianGrid strokeDasharray="3 3" vertical={false} />
            <XAxis dataKey="n" tick={{ fontSize: 11 }} />
            <YAxis tick={{ fontSize: 11 }} />
            <Tooltip />
            <Legend />
            <Bar dataKey="wpm" name={tt('fb_chart_wpm')} fill="var(--accent)" isAnimationActive={false} />
            <Bar dataKey="score" name={tt('fb_chart_score')} fill="#8a6" isAnimationActive={false} />
          </BarChart>
        </ResponsiveContainer>
      </figure>
    </>
  );
}

const Finding = ({ testId, title, children }: { testId: string; title: string; children: React.ReactNode }) => (
  <div className="fb-weak" data-testid={testId}>
    <h4>{title}</h4>
    <ul>{children}</ul>
  </div>
);

export function Findings({ state }: { state: Pick<SessionState, 'weak' | 'clusters' | 'suggested' | 'strategy'> }) {
  const tt = useT();
  const { weak, clusters, suggested, strategy } = state;
  return (
    <>
      {weak.length > 0 && (
        <Finding testId="fb-weak" title={tt('fb_weak')}>
          {weak.map((w) => (
            <li key={w.category}>{tt('fb_weak_row', { category: w.category, total: w.total, sessions: w.sessions ?? 0 }, w.sessions ?? 0)}</li>
          ))}
        </Finding>
      )}
      {clusters.length > 0 && (
        <Finding testId="fb-recurring" title={tt('fb_recurring')}>
          {clusters.map((c) => (
            <li key={`${c.category}:${c.representative}`} data-testid="fb-recurring-row">
              {tt('fb_recurring_row', { size: c.size, category: c.category, text: c.representative })}
            </li>
          ))}
        </Finding>
      )}
      {suggested.length > 0 && (
        <Finding testId="fb-suggested" title={tt('fb_suggested')}>
          {suggested.map((t) => (
            <li key={t}>{t}</li>
          ))}
        </Finding>
      )}
      {(strategy.running || strategy.text || strategy.error) && (
        <div className="fb-strategy" data-testid="fb-strategy">
          <h4>{tt('fb_strategy')}</h4>
          {strategy.running && <p role="status">{tt('fb_strategy_running')}</p>}
          {strategy.error && (
            <p className="error" role="alert">
              {tt('fb_strategy_failed', { error: strategy.error })}
            </p>
          )}
          {strategy.text && (
            <div data-testid="fb-strategy-text">
              <Reply text={strategy.text} />
            </div>
          )}
        </div>
      )}
    </>
  );
}

interface AnswerProps {
  entry: ReportEntry;
  current: number;
  count: number;
  speakerName: string;
  version: string | null;
  hasNext: boolean;
  keep: { busy: boolean; kept: ReadonlySet<string> };
  dispatch(e: SessionEvent): unknown;
  actions: SessionActions;
}

export function AnswerView({ entry, current, count, speakerName, version, hasNext, keep, dispatch, actions }: AnswerProps) {
  const tt = useT();
  const { answer, analysis } = entry;
  const question = answer.question;
  return (
    <section className="fb-answer" data-testid="fb-answer" data-index={current}>
      <h3>
        {tt('fb_answer')} {current + 1} / {count}
      </h3>
      <p data-testid="fb-question">
        <strong>{tt('fb_question')}:</strong> {question?.text ?? tt('fb_opening')}
      </p>
      <p data-testid="fb-answer-text">
        <strong>{tt('fb_answer')}:</strong> {answer.text}
      </p>
      <p className="muted" data-testid="fb-answer-rate">
        {tt('fb_words_rate', { words: answer.words, wpm: answer.wpm }, answer.words)}
      </p>
      <div style={{ display: 'flex', gap: '0.4em' }}>
        {question && (
          <button type="button" data-testid="fb-play-question" onClick={() => playRange(question.start, question.end)}>
            {tt('fb_play_question')}
          </button>
        )}
        <button type="button" data-testid="fb-play-answer" onClick={() => playRange(answer.start, answer.end)}>
          {tt('fb_play_answer')}
        </button>
      </div>
      {entry.error && (
        <p className="error" role="alert">
          {tt('fb_analysis_failed', { error: entry.error })}
        </p>
      )}
      {analysis != null && (
        <>
          <div className="fb-lesson" data-testid="fb-lesson">
            <h4>{tt('fb_lesson')}</h4>
            <p>{lessonOpening(version)}</p>
            <LiveLesson key={answer.index} speakerName={speakerName} answer={answer} corrections={correctionsOf(analysis)} version={version} />
            {version && (
              <button type="button" data-testid="fb-keep-expression" disabled={keep.busy || keep.kept.has(version)} onClick={() => void actions.keepExpression(version)}>
                {keep.kept.has(version) ? tt('fb_expression_kept') : tt('fb_keep_expression')}
              </button>
            )}
          </div>
          <div className="fb-analysis" data-testid="fb-analysis">
            <Reply text={analysis} />
          </div>
          <p className="muted">
            {tt('fb_corrections')}: {correctionsOf(analysis).length}
          </p>
        </>
      )}
      <button type="button" data-testid="fb-next" disabled={!hasNext} onClick={() => dispatch({ type: 'nextAnswer' })}>
        {tt('fb_next')}
      </button>
    </section>
  );
}

export function SessionFooter({ done, busy, canRebuild, actions }: { done: boolean; busy: boolean; canRebuild: boolean; actions: SessionActions }) {
  const tt = useT();
  return (
    <footer style={{ display: 'flex', gap: '0.4em', marginTop: '0.6em' }}>
      <button type="button" data-testid="fb-export-md" disabled={!done || busy} onClick={() => void actions.exportMd()}>
        {tt('fb_export_md')}
      </button>
      <button type="button" data-testid="fb-export-pdf" disabled={!done || busy} onClick={() => void actions.exportPdf()}>
        {tt('fb_export_pdf')}
      </button>
      <button type="button" data-testid="fb-save-notes" disabled={!done || busy} onClick={() => void actions.saveNotes()}>
        {tt('fb_save_notes')}
      </button>
      <button type="button" data-testid="fb-rebuild-audio" disabled={!canRebuild || busy} onClick={() => void actions.rebuildAudio()}>
        {tt('fb_rebuild_audio')}
      </button>
    </footer>
  );
}
