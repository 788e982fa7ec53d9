// The stored conversations of the AI chat and how long they are kept.
import type { Invoke } from './call';

export interface StoredMessage {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  marker: string | null;
  extra: string | null;
}

export type StoredConversation = {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  pinned: boolean;
  summary: string | null;
  messages: StoredMessage[];
};

export function conversationsClient(call: Invoke) {
  return {
    convoDelete: (a: { id: string }) => call<null>('convo_delete', a),
    // Rows of [id, role, content, timestamp, marker, extra], read by the store.
    convoGetMessages: (a: { convId: string }) => call<unknown[][]>('convo_get_messages', a),
    // A page of conversations after `cursor` (null for the first); read by the store.
    convoListPage: (a: { cursor: { pinned: boolean; updatedAt: number; id: string } | null; limit: number }) => call<unknown>('convo_list_page', a),
    convoRetentionGet: () => call<number>('convo_retention_get', {}),
    convoRetentionPreview: (a: { days: number }) => call<{ count?: number } | number>('convo_retention_preview', a),
    // Answers the ids of the conversations it removed.
    convoRetentionSet: (a: { days: number }) => call<string[]>('convo_retention_set', a),
    convoSearch: (a: { query: string; limit: number }) => call<unknown>('convo_search', a),
    convoUpsert: (a: StoredConversation) => call<null>('convo_upsert', a),
  };
}
