// What the chat view reads and when: the conversation list and the provider's status once at
// first (the provider may have changed since the page started, in the settings or outside it),
// the messages of the open conversation once it is open, and the learner's context for the
// turns, read once for the view.
import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { invoke } from '../../bridge/invoke';
import { learnerContext } from '../../shared/assistant/learnerContext';
import { appStore, conversations } from '../../store';
import type { Conversation } from '../../store/conversations';
import type { KeyValueStorage } from '../../store/storage';

export function useChatStart() {
  useEffect(() => {
    conversations.hydrate().catch((e) => console.warn('conversation list failed:', e));
    void appStore.getState().loadProviderStatus();
  }, []);
}

// The open conversation; its messages are read when it opens without them.
export function useActiveConversation(open: (id: string) => Promise<void>): Conversation | null {
  const activeId = useStore(conversations.store, (s) => s.activeConvoId);
  const convo = useStore(conversations.store, (s) => s.conversations.find((c) => c.id === s.activeConvoId) ?? null);
  useEffect(() => {
    if (activeId && convo && !convo.loaded) void open(activeId);
  }, [activeId, convo, open]);
  return convo;
}

export function useLearnerContext(storage: KeyValueStorage) {
  const learner = useRef<Promise<string> | null>(null);
  // Without the learner's context the chat answers without personalising.
  if (!learner.current) learner.current = learnerContext(invoke, storage).catch(() => '');
  return learner;
}
