// Whether the active model can answer, found out at each opening: a cloud provider needs its key;
// the local one its model file and its server, checked again unless it is ready or on its way. A
// model that cannot answer says why in the chat. The provider may have changed in the settings
// since the last opening, so its status is read again too.
import { useEffect } from 'react';
import { api } from '../../api';
import type { Translate } from '../../i18n/useT';
import { readyLocalModel } from '../../shared/assistant/modelReadiness';
import { appStore } from '../../store';
import type { ProviderName } from '../../store/providers';
import type { PanelConversation } from './conversation';
import { localNotice, needsLocalCheck, type PanelModel } from './assistantModel';

interface Active {
  open: boolean;
  provider: ProviderName;
  keyStatus: Partial<Record<ProviderName, boolean>>;
}

export function usePanelReadiness({ open, provider, keyStatus }: Active, conv: PanelConversation, tr: Translate, { dispatch, latest }: PanelModel) {
  useEffect(() => {
    if (open && provider !== 'local') dispatch({ type: 'keyRead', hasKey: !!keyStatus[provider] });
  }, [open, provider, keyStatus, dispatch]);

  useEffect(() => {
    if (!open || provider !== 'local' || !needsLocalCheck(latest().readiness)) return;
    let live = true;
    dispatch({ type: 'checkLocal' });
    void readyLocalModel(api.llm, {
      live: () => live,
      onStarting: () => dispatch({ type: 'serverStarting' }),
      onOutcome: (outcome) => {
        dispatch({ type: 'localChecked', outcome });
        const notice = localNotice(outcome, tr);
        if (notice) conv.add({ role: 'assistant', content: notice, plain: true });
      },
    });
    return () => {
      live = false;
      dispatch({ type: 'checkCut' });
    };
  }, [open, provider, conv, tr, dispatch, latest]);

  useEffect(() => {
    if (open) void appStore.getState().loadProviderStatus();
  }, [open]);
}
