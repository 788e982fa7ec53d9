// Each card of the session starts on its front with nothing of the card before; the previews of
// its ratings are read and, for a word card, its written answer is prepared meanwhile.
import { useEffect } from 'react';
import { type StudyItem } from '../../../store/slices/study';
import { loadAnswer, loadIntervals, type CardDeps } from './sessionActions';

export function useCardLoading(deps: CardDeps, card: StudyItem | null, cardKey: string) {
  useEffect(() => {
    deps.model.dispatch({ type: 'cardShown', cardKey });
    if (!card) return;
    loadIntervals(deps, card, cardKey);
    if (card.kind === 'vocab') loadAnswer(deps, card.cardId, cardKey);
  }, [cardKey]);
}
