// The open conversation of the chat view, its messages read once it is open.
import { useEffect } from 'react';
import { useStore } from 'zustand';
import { conversations } from '../../store';
import type { Conversation } from '../../store/conversations';

// The open conversation; its messages are read when it opens without them.
export function useActiveConversation(open: (id: string) => Promise<void>): Conversation | null {
  const activeId = useStore(conversations.store, (s) => s.activeConvoId);
  const convo = useStore(conversations.store, (s) => s.conversations.find((c) => c.id === s.activeConvoId) ?? null);
  useEffect(() => {
    if (activeId && convo && !convo.loaded) void open(activeId);
  }, [activeId, convo, open]);
  return convo;
}
