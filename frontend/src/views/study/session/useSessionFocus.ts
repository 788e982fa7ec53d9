// Where the focus goes on a card. Its front (the first after Start Session, the next after a
// rating, whose buttons are gone) takes it on its first step, marked to start with: Show answer.
// A word card's back (Show answer is gone with the front) puts it on the ratings, where the
// learner goes on; so does a sentence card's scored take, since the record button is disabled
// while a take is scored, which leaves the focus nowhere.
import { useCallback, useEffect, useRef } from 'react';
import { continueControl, firstControl, focusIsFree, focusOn } from '../../../shared/focus';
import type { Side } from './sessionModel';

export function useCardFocus(cardKey: string, side: Side, wordCard: boolean) {
  const cardBox = useRef<HTMLElement>(null);
  const ratingsBox = useRef<HTMLDivElement>(null);
  const onScored = useCallback(() => {
    if (focusIsFree(cardBox.current)) focusOn(continueControl(ratingsBox.current));
  }, []);
  useEffect(() => {
    if (!focusIsFree(cardBox.current)) return;
    if (side === 'front') focusOn(firstControl(cardBox.current) ?? cardBox.current);
    else if (wordCard) focusOn(continueControl(ratingsBox.current));
  }, [cardKey, side]);
  return { cardBox, ratingsBox, onScored };
}
