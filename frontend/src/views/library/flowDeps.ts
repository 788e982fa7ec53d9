// The flows' needs met by the real shell: the bridge, the file and message dialogs, the confirm.
import { useMemo } from 'react';
import { ask } from '../../app/confirm';
import { invoke } from '../../bridge/invoke';
import { messageDialog, openDialog } from '../../bridge/shell';
import { reportFrontendError } from '../../errors/instance';
import { useT } from '../../i18n/useT';
import type { FlowDeps } from './flows';

export function useFlowDeps(): FlowDeps {
  const tr = useT();
  return useMemo(
    () => ({
      invoke,
      tr,
      openDialog: (options) => openDialog(options),
      ask,
      // A dialog that cannot show answers as dismissed; what it was to say goes to the log.
      alert: (message) =>
        messageDialog(message, { kind: 'error' }).catch((e) => {
          reportFrontendError(`error dialog not shown (${String(e)}): ${message}`);
          return false;
        }),
    }),
    [tr],
  );
}
