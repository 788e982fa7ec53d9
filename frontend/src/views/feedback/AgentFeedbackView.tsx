// The feedback session over one speaker's answers, opened from the subtitle panel's selection:
// each answer is analysed by the language model, its lesson starts from the more natural version,
// and the report is exported or added to the item's note. Its state is the session's model
// (`feedbackModel`), its run `analysisRun`, what its buttons do `sessionActions`; this draws them.
import { useMemo } from 'react';
import { Modal } from '../../shared/Modal';
import { useT } from '../../i18n/useT';
import { useModel } from '../../shared/useModel';
import { appStore, useApp } from '../../store';
import { AnswerView, Findings, SessionFooter, SessionSummary } from './FeedbackParts';
import { readFeedbackRequest, type FeedbackRequest } from './rules';
import { createSessionActions } from './sessionActions';
import { answersIn, initialSession, mediaSource, reportOf, sessionReducer, sessionView } from './feedbackModel';
import { useFeedbackRun } from './useFeedbackRun';
import './feedback.css';
import './messages';

const close = () => appStore.getState().closeAgentFeedback();

function FeedbackSession({ req }: { req: FeedbackRequest }) {
  const tt = useT();
  const title = useApp((s) => s.selectedMedia?.title ?? '');
  const canRebuild = useApp((s) => mediaSource(s.selectedMedia, req.videoId) !== '');
  const { state, dispatch, handle: model } = useModel(sessionReducer, () => {
    const s = appStore.getState();
    return initialSession(s.videoId === req.videoId ? s.subtitles : null);
  });
  const answers = useMemo(() => answersIn(state.cues, req), [state.cues, req]);
  const live = useFeedbackRun(req, model, answers);
  const actions = useMemo(() => createSessionActions(req, model, live), [req, model, live]);

  const { entries, current, busy } = state;
  const { summary, entry, version, done, hasNext } = sessionView(state, reportOf(state, req, title));

  return (
    <Modal label={tt('fb_title')} onClose={close} testId="view-agent-feedback" className="agent-feedback">
      <header style={{ display: 'flex', alignItems: 'center', gap: '0.5em' }}>
        <h2 style={{ margin: 0 }}>{tt('fb_title')}</h2>
        <span className="muted">{tt('fb_for', { name: req.speakerName })}</span>
        <button type="button" style={{ marginLeft: 'auto' }} data-testid="fb-close" onClick={close}>
          {tt('fb_close')}
        </button>
      </header>
      {state.cues != null && answers.length === 0 && (
        <p data-testid="fb-empty" className="muted">
          {tt('fb_no_answers', { name: req.speakerName })}
        </p>
      )}
      {answers.length > 0 && (
        <>
          <SessionSummary summary={summary} entries={entries} />
          <Findings state={state} />
          {state.rebuilding && (
            <p role="status" data-testid="fb-rebuilding">
              {tt('fb_rebuilding')}
            </p>
          )}
          {state.running != null && (
            <p role="status" data-testid="fb-progress">
              {tt('fb_analysing', { n: state.running + 1, total: answers.length })}
            </p>
          )}
          {entry && (
            <AnswerView
              entry={entry}
              current={current}
              count={entries.length}
              speakerName={req.speakerName}
              version={version}
              hasNext={hasNext}
              keep={{ busy, kept: state.kept }}
              dispatch={dispatch}
              actions={actions}
            />
          )}
          <SessionFooter done={done} busy={busy} canRebuild={canRebuild} actions={actions} />
        </>
      )}
    </Modal>
  );
}

export function AgentFeedbackView() {
  const payload = useApp((s) => s.agentFeedback);
  // One request for one payload: the session's run starts again only for another one.
  const req = useMemo(() => readFeedbackRequest(payload), [payload]);
  if (!req) return null;
  return <FeedbackSession key={`${req.videoId}:${req.speakerId}:${req.cueIds.join(',')}`} req={req} />;
}
