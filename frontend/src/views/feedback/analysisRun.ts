// The session's run: each answer analysed by the language model one after another, with its latest
// pronunciation score; then the session's corrections recorded once as weak points and mistakes,
// the mistakes that keep coming back, and the model's plan for the next practice. Nothing more is
// asked, and nothing is shown, once the session is closed (`live` false), except the plan, which
// is asked for as soon as the findings are in.
import { api } from '../../api';
import { analysisMessages, correctionCounts, correctionKind, correctionsOf, strategyMessages, type Answer, type FeedbackRequest } from './rules';
import type { SessionEvent } from './feedbackModel';

const ANALYSIS_MAX_TOKENS = 1200;
const STRATEGY_MAX_TOKENS = 500;
// Clusters of at least two similar mistakes, the six largest.
const CLUSTER_MIN = 2;
const CLUSTER_LIMIT = 6;
const SUGGESTIONS = 5;

export interface RunDeps {
  req: FeedbackRequest;
  dispatch(e: SessionEvent): unknown;
  live(): boolean;
  // When the session opened, for the length of the session recorded with the weak points.
  startedAt: number;
}

// The mean of the latest score of each line of the answer, null when none has one.
async function latestScore(cueIds: readonly number[]): Promise<number | null> {
  const scores: number[] = [];
  for (const id of cueIds) {
    try {
      const takes = await api.practice.pronunciationListAttempts({ subtitleId: id, limit: 1 });
      const t = Array.isArray(takes) ? takes[0] : undefined;
      const v = t?.composite_score ?? t?.pron_score ?? t?.accuracy_score;
      if (typeof v === 'number' && Number.isFinite(v)) scores.push(v);
    } catch (e) {
      console.warn('pronunciation_list_attempts failed:', e);
    }
  }
  return scores.length ? Math.round(scores.reduce((a, b) => a + b, 0) / scores.length) : null;
}

// Expressions the learner kept before that fit these answers.
export function suggestExpressions({ req, dispatch, live }: RunDeps, answers: readonly Answer[]) {
  if (!answers.length) return;
  api.memory
    .savedExpressionRecommend({ speakerId: req.speakerId, queries: answers.map((a) => a.text), limit: SUGGESTIONS })
    .then((hits) => live() && dispatch({ type: 'suggestionsFound', texts: Array.isArray(hits) ? hits.map((h) => h.text).filter(Boolean) : [] }))
    .catch((e) => console.warn('saved_expression_recommend failed:', e));
}

export async function analyseAnswers(deps: RunDeps, answers: readonly Answer[]): Promise<void> {
  const { req, dispatch, live } = deps;
  const analyses: (string | null)[] = [];
  for (const a of answers) {
    if (!live()) return;
    dispatch({ type: 'analysing', index: a.index });
    const [reply, score] = await Promise.all([
      api.llm.llmChat({ messages: analysisMessages(req.speakerName, a), maxTokens: ANALYSIS_MAX_TOKENS, temperature: 0.4 }).then(
        (r) => ({ analysis: String(r?.answer ?? '').trim(), error: null }),
        (e) => ({ analysis: null, error: String(e) }),
      ),
      latestScore(a.cueIds),
    ]);
    if (!live()) return;
    analyses.push(reply.analysis);
    dispatch({ type: 'answerAnalysed', index: a.index, ...reply, score });
  }
  if (!live()) return;
  dispatch({ type: 'analysisDone' });
  const recurring = await recordWeakPoints(deps, analyses);
  await writeStrategy(deps, answers, analyses, recurring);
}

// The session's corrections go to the learner's weak points and mistakes once, when every answer
// is analysed; the summary then shows what keeps coming back. Answers the mistakes that recur.
async function recordWeakPoints({ req, dispatch, live, startedAt }: RunDeps, analyses: (string | null)[]): Promise<string[]> {
  const counts = correctionCounts(analyses);
  const items = analyses.flatMap((a) => (a ? correctionsOf(a) : [])).map((text) => ({ text, category: correctionKind(text), video_id: req.videoId }));
  try {
    if (items.length) {
      await api.memory.agentWeakpointsRecord({ speakerId: req.speakerId, videoId: req.videoId, sessionMs: Date.now() - startedAt, counts });
      await api.memory.agentMistakesRecord({ speakerId: req.speakerId, items }).catch((e) => console.warn('agent_mistakes_record failed:', e));
    }
    const summary = await api.memory.agentWeakpointsSummary({ speakerId: req.speakerId });
    if (live()) dispatch({ type: 'weakPointsFound', weak: Array.isArray(summary) ? summary : [] });
  } catch (e) {
    console.warn('weak points not recorded:', e);
  }
  try {
    const found = await api.memory.agentMistakesClusters({ speakerId: req.speakerId, minSize: CLUSTER_MIN, limit: CLUSTER_LIMIT });
    const list = Array.isArray(found) ? found : [];
    if (live()) dispatch({ type: 'clustersFound', clusters: list });
    return list.map((c) => c.representative);
  } catch (e) {
    console.warn('agent_mistakes_clusters failed:', e);
    return [];
  }
}

// The model's plan for the next practice, from this session's findings and what keeps coming back.
async function writeStrategy({ req, dispatch, live }: RunDeps, answers: readonly Answer[], analyses: (string | null)[], recurring: string[]) {
  const messages = strategyMessages(
    req.speakerName,
    answers.map((answer, i) => ({ answer, analysis: analyses[i] ?? null, error: null, score: null })),
    recurring,
  );
  if (!messages) return;
  dispatch({ type: 'strategyAsked' });
  try {
    const r = await api.llm.llmChat({ messages, maxTokens: STRATEGY_MAX_TOKENS, temperature: 0.4 });
    if (live()) dispatch({ type: 'strategyWritten', text: String(r?.answer ?? '').trim() || null });
  } catch (e) {
    if (live()) dispatch({ type: 'strategyFailed', error: String(e) });
  }
}
