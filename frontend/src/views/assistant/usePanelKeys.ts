// The panel's Escape. While an answer streams it stops the answer before anything else takes the
// key. With nothing streaming, the settings page goes back to the chat, else the panel closes; a
// key another part of the page took, or one inside a modal dialog, is left alone. Both read the
// conversation and the page as they are when the key is pressed.
import { useWindowKeys } from '../../shared/useWindowKeys';
import { appStore } from '../../store';
import type { PanelConversation } from './conversation';
import type { PanelModel } from './assistantModel';

export function usePanelKeys(open: boolean, conv: PanelConversation, { dispatch, latest }: PanelModel) {
  useWindowKeys(
    {
      keydown: (e) => {
        if (!open || !conv.get().answering || e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        conv.chat.stop();
      },
    },
    { capture: true },
  );

  useWindowKeys({
    keydown: (e) => {
      if (!open || conv.get().answering || e.key !== 'Escape' || e.defaultPrevented) return;
      if (document.querySelector('.modal, [aria-modal="true"]')) return;
      e.preventDefault();
      if (latest().page === 'settings') dispatch({ type: 'back' });
      else appStore.getState().closeAssistantPanel();
    },
  });
}
