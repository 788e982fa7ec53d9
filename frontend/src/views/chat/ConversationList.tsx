// The conversation list beside the chat: its search with the matches and the words that matched,
// and each conversation with its count, its time, its last words and its actions (pin, rename,
// delete).
import { useStore } from 'zustand';
import { usePlural, useT } from '../../i18n/useT';
import { plainText, relativeTimeLabel } from '../../shared/assistant/chatText';
import { conversations, useApp } from '../../store';
import type { Conversation } from '../../store/conversations';
import { usePrompt, type PromptRequest } from '../library';
import type { ChatActions, ChatModel } from './chatActions';
import { isNewTitle, searchView, type ChatState } from './chatModel';

function ConvoItem({ c, open, testId, snippet }: { c: Conversation; open: () => void; testId: string; snippet?: string }) {
  const tr = useT();
  const counted = usePlural();
  const lang = useApp((s) => s.uiLang);
  const count = c.loaded ? c.messages.length : c.messageCount;
  return (
    <button type="button" className="chat-convo-open" data-testid={testId} onClick={open}>
      <span className="chat-convo-title" data-testid="chat-convo-title">
        {c.pinned ? '📌 ' : ''}
        {isNewTitle(c.title) ? tr('ch_new_chat') : c.title}
      </span>
      <span className="chat-convo-count" data-testid="chat-convo-count">
        {counted('ch_msgs', count, { count })}
      </span>
      {c.updatedAt > 0 && (
        <span className="chat-convo-time" data-testid="chat-convo-time">
          {relativeTimeLabel(c.updatedAt, lang, tr('msg_yesterday'))}
        </span>
      )}
      {snippet ? (
        <span className="chat-convo-last chat-convo-snippet" data-testid="chat-convo-snippet">
          {snippet}
        </span>
      ) : (
        c.lastContent && (
          <span className="chat-convo-last" data-testid="chat-convo-last">
            {plainText(c.lastContent).slice(0, 80)}
          </span>
        )
      )}
    </button>
  );
}

function SearchAnswer({ search, actions }: { search: ChatState['search']; actions: ChatActions }) {
  const tr = useT();
  const shown = searchView(search);
  switch (shown.kind) {
    case 'list':
      return null;
    case 'searching':
      return (
        <p className="chat-list-empty" role="status">
          {tr('ch_searching')}
        </p>
      );
    case 'failed':
      return (
        <p className="error" role="alert" data-testid="chat-search-error">
          {tr('ch_search_failed', { error: shown.error })}
        </p>
      );
    case 'none':
      return (
        <p className="chat-list-empty" data-testid="chat-search-none">
          {tr('ch_search_none', { query: shown.asked })}
        </p>
      );
    case 'found':
      return (
        <ul data-testid="chat-search-results">
          {shown.list.map((c) => (
            <li key={c.id} data-testid="chat-search-result" data-id={c.id}>
              <ConvoItem c={c} open={() => actions.openFound(c)} testId="chat-search-open" snippet={shown.snippets[c.id]} />
            </li>
          ))}
        </ul>
      );
  }
}

async function rename(prompt: (request: PromptRequest) => Promise<string | null>, c: Conversation, tr: ReturnType<typeof useT>) {
  const name = await prompt({ title: tr('ch_rename'), label: tr('ch_rename_prompt'), value: c.title, confirmLabel: tr('ch_rename') });
  if (name && name.trim()) await conversations.updateConversation(c.id, { title: name.trim() });
}

function Conversations({ actions, prompt }: { actions: ChatActions; prompt: (request: PromptRequest) => Promise<string | null> }) {
  const tr = useT();
  const list = useStore(conversations.store, (s) => s.conversations);
  const active = useStore(conversations.store, (s) => s.activeConvoId);
  return (
    <>
      {list.length === 0 && <p className="chat-list-empty">{tr('ch_no_conversations')}</p>}
      <ul>
        {list.map((c) => (
          <li key={c.id} className={c.id === active ? 'active' : ''} data-testid="chat-convo" data-id={c.id}>
            <ConvoItem c={c} open={() => void actions.open(c.id)} testId="chat-convo-item" />
            <span className="chat-convo-actions">
              <button type="button" onClick={() => void conversations.pinConversation(c.id)}>
                {c.pinned ? tr('ch_unpin') : tr('ch_pin')}
              </button>
              <button type="button" onClick={() => rename(prompt, c, tr)}>
                {tr('ch_rename')}
              </button>
              <button type="button" data-testid="chat-convo-delete" onClick={() => conversations.beginDeferredDelete([c.id])}>
                {tr('ch_delete')}
              </button>
            </span>
          </li>
        ))}
      </ul>
    </>
  );
}

export function ConversationList({ search, dispatch, actions }: { search: ChatState['search']; dispatch: ChatModel['dispatch']; actions: ChatActions }) {
  const tr = useT();
  const [promptEl, prompt] = usePrompt();
  return (
    <nav className="chat-list" aria-label={tr('ch_conversations')} data-testid="chat-list">
      {promptEl}
      <input
        type="search"
        className="chat-search"
        data-testid="chat-search"
        aria-label={tr('ch_search')}
        placeholder={tr('ch_search')}
        value={search.query}
        onChange={(e) => dispatch({ type: 'typeSearch', query: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && search.query) {
            e.stopPropagation();
            dispatch({ type: 'clearSearch' });
          }
        }}
      />
      {search.query.trim() ? <SearchAnswer search={search} actions={actions} /> : <Conversations actions={actions} prompt={prompt} />}
    </nav>
  );
}
