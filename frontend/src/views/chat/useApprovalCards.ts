// The approval cards of a turn: the connectors' names for them, and the focus back in the message
// box once the last card is answered.
import { useEffect, useRef, type RefObject } from 'react';
import { api } from '../../api';
import type { ChatModel } from './chatActions';

// The connectors' names are read when the first card of a turn comes.
export function useApprovalCards(count: number, dispatch: ChatModel['dispatch'], inputRef: RefObject<HTMLTextAreaElement | null>) {
  const hadCards = useRef(false);
  useEffect(() => {
    if (count > 0 && !hadCards.current) {
      api.aiTools
        .connectorsList()
        .then((rows) => dispatch({ type: 'connectorsNamed', names: Object.fromEntries((Array.isArray(rows) ? rows : []).map((r) => [r.id, r.name])) }))
        // Without connector names the approval cards show the connectors' ids.
        .catch(() => undefined);
    }
    if (count === 0 && hadCards.current) inputRef.current?.focus();
    hadCards.current = count > 0;
  }, [count, dispatch, inputRef]);
}
