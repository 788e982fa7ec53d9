// The agent's side of a turn: its live steps and its requests for approval while the turn runs.
import { useEffect } from 'react';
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
