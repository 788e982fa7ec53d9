// The search of the conversation list: it runs once typing pauses, and an answer for an older
// query is dropped.
import { useEffect } from 'react';
import { api } from '../../api';
import { findSnippet } from '../../shared/assistant/chatText';
import { conversations } from '../../store';
import { messageFromRow, type Conversation } from '../../store/conversations';
import type { ChatModel } from './chatActions';

const SEARCH_DELAY_MS = 250;

// Each hit shows the words that matched, from its messages (a title match has none).
async function withSnippets(list: Conversation[], asked: string): Promise<Record<string, string>> {
  const snippets: Record<string, string> = {};
  await Promise.all(
    list.map(async (c) => {
      // A conversation whose messages cannot be read is listed without a snippet.
      const rows = await api.llm.convoGetMessages({ convId: c.id }).catch(() => []);
      const snippet = findSnippet((Array.isArray(rows) ? rows : []).map(messageFromRow), asked);
      if (snippet) snippets[c.id] = snippet;
    }),
  );
  return snippets;
}

export function useConversationSearch(query: string, dispatch: ChatModel['dispatch']) {
  const asked = query.trim();
  useEffect(() => {
    if (!asked) return;
    let gone = false;
    const timer = setTimeout(() => {
      conversations
        .search(asked)
        .then(async (list) => {
          const snippets = await withSnippets(list, asked);
          if (!gone) dispatch({ type: 'searchAnswered', query: asked, list, snippets });
        })
        .catch((e) => !gone && dispatch({ type: 'searchFailed', query: asked, error: String(e) }));
    }, SEARCH_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [asked, dispatch]);
}
