// Whether the chat can talk to its model: a cloud provider needs its key; the local server is
// checked and started, and a missing model file or a failed start is said in the notice.
import { useEffect } from 'react';
import { api } from '../../api';
import { useT } from '../../i18n/useT';
import { readyLocalModel, type LocalModelOutcome } from '../../shared/assistant/modelReadiness';
import { useApp } from '../../store';
import type { ChatModel } from './chatActions';

export function useModelReadiness(dispatch: ChatModel['dispatch']) {
  const tr = useT();
  const provider = useApp((s) => s.activeProvider);
  const keyStatus = useApp((s) => s.keyStatus);
  useEffect(() => {
    if (provider !== 'local') {
      dispatch({ type: 'keyChecked', present: !!keyStatus[provider] });
      return;
    }
    let gone = false;
    const show = (outcome: LocalModelOutcome) => {
      if (outcome.kind === 'ready') dispatch({ type: 'serverReady' });
      else if (outcome.kind === 'no-model') dispatch({ type: 'modelMissing', notice: tr('ch_no_model') });
      else if (outcome.kind === 'failed') dispatch({ type: 'startFailed', notice: `${tr('ch_start_failed')} ${String(outcome.error)}` });
    };
    void readyLocalModel(api.llm, { live: () => !gone, onStarting: () => dispatch({ type: 'serverStarting' }), onOutcome: show });
    return () => {
      gone = true;
    };
  }, [provider, keyStatus, tr, dispatch]);
}
