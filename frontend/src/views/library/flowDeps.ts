// The flows' needs met by the real shell: the bridge, the file and message dialogs, the confirm.
import { useCallback, useMemo } from 'react';
import { ask } from '../../shared/confirm';
import { invoke } from '../../bridge/invoke';
import { messageDialog, openDialog } from '../../bridge/shell';
import { reportFrontendError } from '../../errors/instance';
import { useT } from '../../i18n/useT';
import { useApp } from '../../store';
import type { MediaItem } from '../../store/types';
import { relinkMissing, type FlowDeps } from './flows';

export function useFlowDeps(): FlowDeps {
  const tr = useT();
  const lang = useApp((s) => s.uiLang);
  return useMemo(
    () => ({
      invoke,
      tr,
      lang,
      openDialog: (options) => openDialog(options),
      ask,
      // A dialog that cannot show answers as dismissed; what it was to say goes to the log.
      alert: (message) =>
        messageDialog(message, { kind: 'error' }).catch((e) => {
          reportFrontendError(`error dialog not shown (${String(e)}): ${message}`);
          return false;
        }),
    }),
    [tr, lang],
  );
}

// The library's Relink of one item, for the features that meet a missing file (the player): the
// file dialog, the relink and the refreshed row, or null when nothing changed.
export function useRelink(): <T extends MediaItem>(item: T) => Promise<MediaItem | null> {
  const deps = useFlowDeps();
  return useCallback(<T extends MediaItem>(item: T) => relinkMissing(deps, item), [deps]);
}
