// What the chat view reads once at first: the conversation list and the provider's status (the
// provider may have changed since the page started, in the settings or outside it).
import { useEffect } from 'react';
import { appStore, conversations } from '../../store';

export function useChatStart() {
  useEffect(() => {
    conversations.hydrate().catch((e) => console.warn('conversation list failed:', e));
    void appStore.getState().loadProviderStatus();
  }, []);
}
