// What opening and closing do to the panel: a question handed over by an entry point (the study
// word menu) is put in the input on opening, and the settings page is left on closing.
import { useEffect } from 'react';
import { appStore, useApp } from '../../store';
import type { PanelModel } from './assistantModel';

export function usePanelOpening(open: boolean, { dispatch }: Pick<PanelModel, 'dispatch'>) {
  const draftSeq = useApp((s) => s.assistantDraftSeq);

  useEffect(() => {
    if (!open || draftSeq === 0) return;
    const draft = appStore.getState().assistantDraft;
    if (!draft) return;
    dispatch({ type: 'takeDraft', text: draft });
    appStore.getState().consumeAssistantDraft();
  }, [open, draftSeq, dispatch]);

  useEffect(() => {
    if (!open) dispatch({ type: 'panelClosed' });
  }, [open, dispatch]);
}
