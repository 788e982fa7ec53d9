// Where the focus goes on a card. A word card's front (the first after Start Session, the next
// after a rating, whose buttons are gone) takes it on its first step, marked to start with: Show
// answer, which Space and Enter press as their keys would. A shadowing card's front puts it on
// the card itself, so that Space records as its hint says rather than pressing Show answer.
// A card's back puts it on the ratings' group, never on a rating: a focused button would be
// pressed by the Space or Enter that comes next. From the group Space and Enter press nothing
// (Enter takes a suggested rating when the card has one; Space records again on a shadowing
// card), 1 to 4 rate, and Tab goes on to the rating buttons. A sentence card's scored take does
// the same, since the record button is disabled while a take is scored, which leaves the focus
// nowhere.
import { useCallback, useEffect, useRef } from 'react';
import { firstControl, focusIsFree, focusOn } from '../../../shared/focus';
import type { StudyKind } from '../../../store/slices/study';
import type { Side } from './studySessionModel';

export function useCardFocus(cardKey: string, side: Side, kind: StudyKind | undefined) {
  const cardBox = useRef<HTMLElement>(null);
  const ratingsBox = useRef<HTMLDivElement>(null);
  const onScored = useCallback(() => {
    if (focusIsFree(cardBox.current)) focusOn(ratingsBox.current);
  }, []);
  useEffect(() => {
    const card = cardBox.current;
    if (!focusIsFree(card)) return;
    if (side === 'back') focusOn(ratingsBox.current);
    else focusOn(kind === 'shadowing' ? card : (firstControl(card) ?? card));
  }, [cardKey, side]);
  return { cardBox, ratingsBox, onScored };
}
