// The session's loading: the item's lines read when the store does not hold them, and the run over
// the answers once they are known. Answers that come after the session closed are dropped.
import { useEffect, useRef } from 'react';
import { api } from '../../api';
import { useLive } from '../../shared/useLive';
import type { ModelHandle } from '../../shared/useModel';
import { analyseAnswers, suggestExpressions } from './analysisRun';
import type { Answer, FeedbackRequest } from './rules';
import type { SessionEvent, SessionState } from './feedbackModel';

export type SessionModel = ModelHandle<SessionState, SessionEvent>;

export function useFeedbackRun(req: FeedbackRequest, { dispatch, latest }: SessionModel, answers: readonly Answer[]) {
  const live = useLive();
  const startedAt = useRef(Date.now());

  useEffect(() => {
    if (latest().cues != null) return;
    api.subtitles.getSubtitles({ videoId: req.videoId }).then(
      (l) => live.current && dispatch({ type: 'cuesLoaded', cues: Array.isArray(l) ? l : [] }),
      () => live.current && dispatch({ type: 'cuesLoaded', cues: [] }),
    );
  }, []);

  // The answers are analysed one after another; each shows as soon as its reply is in.
  useEffect(() => {
    if (latest().cues == null) return;
    const deps = { req, dispatch, live: () => live.current, startedAt: startedAt.current };
    dispatch({ type: 'analysisStarted', answers });
    suggestExpressions(deps, answers);
    void analyseAnswers(deps, answers);
  }, [answers]);

  return live;
}
