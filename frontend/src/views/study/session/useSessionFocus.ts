// Where the focus goes on a card. Its front (the first after Start Session, the next after a
// rating, whose buttons are gone) takes it on its first step, marked to start with: Show answer.
// Its back puts it on the ratings' group, never on a rating: a focused button would be pressed by
// the Space or Enter that comes next. From the group Space and Enter press nothing (Enter takes a
// suggested rating when the card has one), 1 to 4 rate, and Tab goes on to the rating buttons.
// A sentence card's scored take does the same, since the record button is disabled while a take
// is scored, which leaves the focus nowhere.
import { useCallback, useEffect, useRef } from 'react';
import { firstControl, focusIsFree, focusOn } from '../../../shared/focus';
import type { Side } from './sessionModel';

export function useCardFocus(cardKey: string, side: Side) {
  const cardBox = useRef<HTMLElement>(null);
  const ratingsBox = useRef<HTMLDivElement>(null);
  const onScored = useCallback(() => {
    if (focusIsFree(cardBox.current)) focusOn(ratingsBox.current);
  }, []);
  useEffect(() => {
    if (!focusIsFree(cardBox.current)) return;
    if (side === 'front') focusOn(firstControl(cardBox.current) ?? cardBox.current);
    else focusOn(ratingsBox.current);
  }, [cardKey, side]);
  return { cardBox, ratingsBox, onScored };
}
