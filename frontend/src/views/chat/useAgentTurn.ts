// The agent's side of a turn: its live steps and its requests for approval while the turn runs,
// the connectors' names for the cards, and the focus back in the message box once the last card
// is answered.
import { useEffect, useRef, type RefObject } from 'react';
import { api } from '../../api';
import { subscribe } from '../../bridge/event';
import type { ChatModel } from './chatActions';

export function useTurnEvents(busy: boolean, dispatch: ChatModel['dispatch']) {
  useEffect(() => {
    if (!busy) return;
    const stopStep = subscribe<Record<string, unknown>>('orchestrate:step', (e) => dispatch({ type: 'stepReported', payload: e.payload ?? {}, at: Date.now() }));
    const stopApproval = subscribe('orchestrate:approval', (e) => dispatch({ type: 'approvalAsked', payload: e.payload }));
    return () => {
      stopStep();
      stopApproval();
    };
  }, [busy, dispatch]);
}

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
