// The study session over due cards: the card's front and back, answering it typed or aloud, and its
// rating. Its state over the card shown is the session's model (`studySessionModel`) beside the study
// slice; what the learner does is `sessionActions`, the card's loading, focus and keys are hooks
// beside it; this draws them.
import { useMemo } from 'react';
import { useApp } from '../../../store';
import { useT } from '../../../i18n/useT';
import { useLive } from '../../../shared/useLive';
import { useModel } from '../../../shared/useModel';
import { currentCard, sessionPhase, type StudySession } from '../../../store/slices/study';
import { CardPicture } from '../CardPicture';
import { WordSentence } from './WordSentence';
import { SentenceFlow } from './SentenceFlow';
import { CardBack, ErrorLine, SessionComplete, SessionHead, WordFront } from './SessionParts';
import { createSessionActions } from './sessionActions';
import { cardKeyOf, initialSession, sessionReducer, wordOf } from './studySessionModel';
import { useCardFocus } from './useCardFocus';
import { useSessionKeys } from './useSessionKeys';
import { useCardLoading } from './useCardLoading';
import { useWaitingRelease } from './useWaitingRelease';
import '../messages';
import '../flowMessages';
import '../studyMoreMessages';
import { AssistantPanel } from '../../assistant';
import { cardContextOf } from '../../assistant';
import '../../../shared/analysisWait';

type Tr = ReturnType<typeof useT>;

export function SessionScreen({ tr, session, onEnd }: { tr: Tr; session: StudySession; onEnd: () => void }) {
  const lang = useApp((s) => s.uiLang);
  const card = currentCard(session);
  const phase = sessionPhase(session);
  const cardKey = cardKeyOf(card, session.counts.total);
  const { state, dispatch, latest } = useModel(sessionReducer, () => initialSession(cardKey));
  const live = useLive();
  const deps = useMemo(() => ({ model: { dispatch, latest }, live, tr }), [dispatch, latest, live, tr]);
  const assistantCard = useMemo(() => (card ? cardContextOf(card) : null), [card]);
  const { side } = state;

  useCardLoading(deps, card, cardKey);
  useWaitingRelease(phase);
  const { cardBox, ratingsBox, onScored } = useCardFocus(cardKey, side, card?.kind);
  const actions = useMemo(() => createSessionActions(deps, card, session.id, cardBox), [deps, card, session.id, cardBox]);
  useSessionKeys(phase, card, latest, actions);

  const { word, sentence } = wordOf(card);

  return (
    <div className="vstudy-session" data-testid="study-session">
      <SessionHead tr={tr} session={session} onEnd={onEnd} />
      {phase === 'complete' && <SessionComplete tr={tr} counts={session.counts} onEnd={onEnd} />}
      {phase === 'waiting' && (
        <p className="vstudy-waiting" data-testid="study-waiting">
          {tr('vs_waiting', { n: session.waiting.length }, session.waiting.length)}
        </p>
      )}
      {phase === 'front' && card && <AssistantPanel mode="card" card={assistantCard} cardKey={card.cardId} />}
      {phase === 'front' && card && (
        <article ref={cardBox} tabIndex={-1} className={`vstudy-card side-${side}`} data-testid="study-card" data-card-id={card.cardId} data-side={side}>
          {card.kind === 'vocab' && (
            <h2 className="vstudy-word" data-testid="study-word">
              {word}
            </h2>
          )}
          {card.kind === 'vocab' && <CardPicture card={card.card} />}
          {card.kind === 'vocab' ? (
            <WordSentence text={sentence} cardId={card.cardId} testId="study-sentence" />
          ) : (
            <SentenceFlow key={cardKey} tr={tr} item={card} side={side} onReveal={actions.showBack} onRate={(r) => void actions.rate(r)} onScored={onScored} />
          )}
          {side === 'back' ? (
            <CardBack tr={tr} lang={lang} wordCard={card.kind === 'vocab'} state={state} actions={actions} ratingsBox={ratingsBox} />
          ) : card.kind === 'vocab' ? (
            <WordFront tr={tr} state={state} actions={actions} />
          ) : (
            card.kind === 'shadowing' && (
              <button type="button" data-testid="study-reveal" onClick={actions.showBack}>
                {tr('vsf_show_back')}
              </button>
            )
          )}
          <ErrorLine testId="study-save-error" text={state.saveError} />
        </article>
      )}
    </div>
  );
}
