// What the learner does on a card of the session: show its answer, rate it, answer it aloud or stop
// listening, hear its front again and ask again for a written answer that failed. Each reads the
// session's state as it is when the learner acts; an answer that comes after the session was
// closed is dropped.
import type { RefObject } from 'react';
import { api } from '../../../api';
import { shownError } from '../../../errors/learnerText';
import type { ModelHandle } from '../../../shared/useModel';
import { appStore } from '../../../store';
import { browserStorage } from '../../../store/storage';
import { loadStudySettings } from '../../../store/studySettings';
import type { Rating, StudyItem } from '../../../store/slices/study';
import { answerAloud, answerText } from './answerAloud';
import { accessToken } from '../../../auth';
import type { SessionEvent, SessionState } from './studySessionModel';

type Tr = (key: string, vars?: Record<string, string | number>) => string;

export type SessionModel = ModelHandle<SessionState, SessionEvent>;

export interface CardDeps {
  model: SessionModel;
  // False once the session screen is closed.
  live: { current: boolean };
  tr: Tr;
}

// The written answer of a word card: the stored one, else one asked of the model now.
export function loadAnswer({ model: { dispatch }, live, tr }: CardDeps, cardId: string, cardKey: string) {
  api.vocabulary
    .vocabCachedAnswer({ cardId })
    .then((cached) => {
      if (!live.current) return;
      const prepared = answerText(cached);
      if (prepared) {
        dispatch({ type: 'answerWritten', cardKey, answer: prepared });
        return;
      }
      return api.vocabulary.vocabGenerateAnswer({ cardId, userInput: null }).then((v) => {
        if (live.current) dispatch({ type: 'answerWritten', cardKey, answer: answerText(v) });
      });
    })
    .catch((e) => live.current && dispatch({ type: 'answerFailed', cardKey, error: tr('vs_answer_failed', { error: String(e) }) }));
}

// What each rating would give the card.
export function loadIntervals({ model: { dispatch }, live }: CardDeps, card: StudyItem, cardKey: string) {
  const a = { cardId: card.cardId };
  (card.kind === 'vocab' ? api.vocabulary.vocabPreviewIntervals(a) : api.study.sentenceSrsPreviewIntervals(a))
    .then((v) => live.current && dispatch({ type: 'intervalsRead', cardKey, intervals: Array.isArray(v) ? v.map(Number) : null }))
    // Without the previews the rating buttons show no intervals.
    .catch(() => undefined);
}

export type SessionActions = ReturnType<typeof createSessionActions>;

// `card` and `sessionId` are those of the screen as drawn; `cardBox` the card's element.
export function createSessionActions(deps: CardDeps, card: StudyItem | null, sessionId: number, cardBox: RefObject<HTMLElement | null>) {
  const { model, live, tr } = deps;
  const { dispatch, latest } = model;
  // Whether the event changed the state: an event the state refuses leaves it as it was.
  const took = (e: SessionEvent) => latest() !== dispatch(e);

  return {
    showAnswer: (checked = false) => {
      if (card) dispatch({ type: 'showAnswer', card, checked });
    },

    // A sentence card's own flow turns it over.
    showBack: () => dispatch({ type: 'showAnswer', card: null }),

    rate: async (r: Rating) => {
      if (!card || !took({ type: 'rate' })) return;
      try {
        const a = { cardId: card.cardId, rating: r };
        const ans = await (card.kind === 'vocab' ? api.vocabulary.vocabRateCard(a) : api.study.sentenceSrsRate(a));
        appStore.getState().rateStudyCard(sessionId, card.cardId, r, ans ?? { learningState: 'Review', currentStepIndex: 0, dueAtMs: null });
      } catch (e) {
        if (live.current) dispatch({ type: 'rateFailed', error: tr('vs_save_failed', { error: String(e) }) });
      } finally {
        if (live.current) dispatch({ type: 'rateEnded' });
      }
    },

    // S: the learner answers aloud; the answer is written for what was heard.
    answerAloud: async () => {
      if (card?.kind !== 'vocab' || !took({ type: 'answerAloud' })) return;
      const run = latest().aloudRun;
      const mine = () => live.current && latest().aloudRun === run;
      let wasHeard = false;
      try {
        const got = await answerAloud(
          card.cardId,
          (text) => {
            wasHeard = true;
            if (mine()) dispatch({ type: 'heard', run, text });
          },
          mine,
        );
        if (got && mine()) dispatch({ type: 'aloudAnswered', run, answer: got.answer });
      } catch (e) {
        if (mine()) dispatch({ type: 'aloudFailed', run, afterHearing: wasHeard, error: wasHeard ? String(e) : tr('vsa_failed', { error: shownError(tr, e) }) });
      } finally {
        if (mine()) dispatch({ type: 'aloudEnded', run });
      }
    },

    // Escape while listening; answers whether there was anything to stop.
    stopListening: () => took({ type: 'stopListening' }),

    replay: () => {
      if (card?.kind !== 'vocab' || !took({ type: 'replay' })) return;
      // The cloud voice needs the sign-in token; the local voices take none.
      const cloud = loadStudySettings(browserStorage()).ttsEngine === 'cartesia';
      (cloud ? accessToken() : Promise.resolve(null))
        .then((token) => api.vocabulary.vocabPlayFrontTts({ cardId: card.cardId, accessToken: token }))
        .catch((e) => live.current && dispatch({ type: 'replayFailed', error: tr('vsa_play_failed', { error: String(e) }) }))
        .finally(() => live.current && dispatch({ type: 'replayEnded' }));
    },

    // Asked again from the back of the card; the focus stays on the card meanwhile.
    retryAnswer: () => {
      if (card?.kind !== 'vocab') return;
      dispatch({ type: 'retryAnswer' });
      cardBox.current?.focus();
      loadAnswer(deps, card.cardId, latest().cardKey);
    },

    type: (text: string) => dispatch({ type: 'type', text }),
  };
}
