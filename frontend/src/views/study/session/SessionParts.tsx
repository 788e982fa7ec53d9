// What the study session draws: its head with the progress, the tally and End, the screen of a
// finished session, a word card's front with its ways to answer, and a card's back with the
// verdict, the written answer and the ratings.
import type { RefObject } from 'react';
import type { Translate } from '../../../i18n/useT';
import { intervalLabel, RATINGS, type AnswerVerdict, type Rating, type SessionCounts, type StudySession } from '../../../store/slices/study';
import type { SessionActions } from './sessionActions';
import type { SessionState } from './studySessionModel';

type Tr = Translate;

const RATING_CLASS: Record<Rating, string> = { Again: 'red', Hard: 'yellow', Good: 'green', Easy: 'blue' };

const VERDICT_TEXT: Record<AnswerVerdict, string> = { empty: 'vs_no_answer', form: 'vs_right_form', right: 'vs_right', wrong: 'vs_wrong' };

export function SessionHead({ tr, session, onEnd }: { tr: Tr; session: StudySession; onEnd: () => void }) {
  const left = session.queue.length + session.waiting.length;
  return (
    <div className="vstudy-row vstudy-session-head">
      <span data-testid="study-progress">{tr('vs_progress_done', { n: session.counts.total }, session.counts.total)} · {tr('vs_progress_left', { n: left }, left)}</span>
      <span className="vstudy-tally" data-testid="study-tally">
        {RATINGS.map((r) => (
          <span key={r} className={RATING_CLASS[r]} data-testid={`study-tally-${r}`} title={tr(`vs_rating_${r}`)}>
            {session.counts[r]}
          </span>
        ))}
      </span>
      <button type="button" data-testid="study-end" onClick={onEnd}>
        {tr('vs_end')}
      </button>
    </div>
  );
}

export function SessionComplete({ tr, counts, onEnd }: { tr: Tr; counts: SessionCounts; onEnd: () => void }) {
  return (
    <div className="vstudy-complete" data-testid="study-complete">
      <h2>{tr('vs_complete')}</h2>
      <p>{tr('vs_complete_counts', { total: counts.total, again: counts.Again, hard: counts.Hard, good: counts.Good, easy: counts.Easy }, counts.total)}</p>
      <button type="button" className="primary" data-testid="study-done" onClick={onEnd} autoFocus>
        {tr('vs_end')}
      </button>
    </div>
  );
}

// A word card's front: the typed answer with Check, Show answer, hearing the front again and
// answering aloud, with what became of the last try.
export function WordFront({ tr, state, actions }: { tr: Tr; state: SessionState; actions: SessionActions }) {
  const { aloud, speaking } = state;
  return (
    <div className="vstudy-front-actions">
      <div className="vstudy-row">
        <input
          data-testid="study-typed"
          placeholder={tr('vs_type_answer')}
          value={state.typed}
          onChange={(e) => actions.type(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              actions.showAnswer(true);
            }
          }}
        />
        <button type="button" data-testid="study-check" onClick={() => actions.showAnswer(true)}>
          {tr('vs_check')}
        </button>
      </div>
      <div className="vstudy-row">
        <button type="button" className="primary" data-testid="study-reveal" data-autofocus onClick={() => actions.showAnswer()}>
          {tr('vs_show_answer')} <kbd>{tr('vs_key_reveal')}</kbd>
        </button>
        <button type="button" data-testid="study-replay" data-speaking={speaking} aria-busy={speaking} onClick={actions.replay}>
          {tr('vsa_replay')} <kbd>R</kbd>
        </button>
        <button type="button" data-testid="study-aloud" data-aloud={aloud} disabled={aloud !== 'idle'} onClick={() => void actions.answerAloud()}>
          {aloud === 'listening' ? tr('vsa_listening') : tr('vsa_answer_aloud')} <kbd>S</kbd>
        </button>
        {aloud === 'listening' && (
          <span className="vstudy-muted" data-testid="study-aloud-esc">
            {tr('vsa_esc_cancels')} <kbd>{tr('vsa_key_esc')}</kbd>
          </span>
        )}
      </div>
      {state.aloudStopped && (
        <p className="vstudy-muted" role="status" data-testid="study-aloud-stopped">
          {tr('vsa_stopped')}
        </p>
      )}
      <ErrorLine testId="study-aloud-error" text={state.aloudError} />
      <ErrorLine testId="study-speak-error" text={state.speakError} />
    </div>
  );
}

export function ErrorLine({ testId, text }: { testId: string; text: string | null }) {
  if (!text) return null;
  return (
    <p className="vstudy-error" role="alert" data-testid={testId}>
      {text}
    </p>
  );
}

function WrittenAnswer({ tr, state, actions }: { tr: Tr; state: SessionState; actions: SessionActions }) {
  const { answer, answerError } = state;
  return (
    <div className="vstudy-answer" data-testid="study-answer">
      {answerError ? (
        <>
          <span className="vstudy-error">{answerError}</span>{' '}
          <button type="button" data-testid="study-answer-retry" data-continue onClick={actions.retryAnswer}>
            {tr('analysis_retry_answer')}
          </button>
        </>
      ) : answer === null ? (
        <span className="vstudy-muted">{tr('vs_answer_loading')}</span>
      ) : answer ? (
        answer
      ) : (
        tr('vs_no_answer')
      )}
    </div>
  );
}

// A card's back: the verdict on the typed answer, what was heard, a word card's written answer,
// and the ratings with what each would give.
export function CardBack(p: { tr: Tr; lang: string; wordCard: boolean; state: SessionState; actions: SessionActions; ratingsBox: RefObject<HTMLDivElement | null> }) {
  const { tr, state, actions } = p;
  const { verdict, heard, intervals } = state;
  return (
    <div className="vstudy-back">
      {verdict && (
        <p className={`vstudy-verdict ${verdict}`} data-testid="study-verdict">
          {tr(VERDICT_TEXT[verdict])}
        </p>
      )}
      {heard !== null && (
        <p className="vstudy-muted" data-testid="study-heard">
          {tr('vsa_you_said', { text: heard })}
        </p>
      )}
      {p.wordCard && <WrittenAnswer tr={tr} state={state} actions={actions} />}
      <div ref={p.ratingsBox} className="vstudy-ratings" role="group" aria-label={tr('vs_rate_group')} tabIndex={-1} data-testid="study-ratings">
        {RATINGS.map((r, i) => (
          <button key={r} type="button" className={`vstudy-rate ${RATING_CLASS[r]}`} data-testid={`study-rate-${r}`} disabled={state.rating} onClick={() => void actions.rate(r)}>
            <span className="vstudy-interval" data-testid={`study-interval-${r}`}>
              {intervals && intervals[i] !== undefined ? intervalLabel(intervals[i], p.lang) : '\u00a0'}
            </span>
            <span>{tr(`vs_rating_${r}`)}</span>
            <kbd>{i + 1}</kbd>
          </button>
        ))}
      </div>
    </div>
  );
}
