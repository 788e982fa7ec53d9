// The AI chat view ("AI Language Coach"): conversations kept by the back end, written turns with
// the model or the agent (its tool steps and approvals shown live), voice mode, and the AI
// settings. Its state is the view's model (`chatModel`); what its buttons and keys do is
// `chatActions`; loading, readiness, the agent's events and the search are hooks beside it; this
// draws them.
import { useMemo, useRef } from 'react';
import { shownError } from '../../errors/learnerText';
import { useT } from '../../i18n/useT';
import { useLive } from '../../shared/useLive';
import { useModel } from '../../shared/useModel';
import { browserStorage } from '../../store/storage';
import { MemoryIntro } from '../assistant';
import { usePrompt } from '../library';
import { createChatActions } from './chatActions';
import { chatReducer, initialChat, memoryUsed } from './chatModel';
import { AttachedChip, ChatTabs, ChatTools, Composer, Thread, TurnTail } from './ChatParts';
import { readChatSettings } from './chatSettings';
import { ConversationList } from './ConversationList';
import { useHoldToTalk } from './holdToTalk';
import { AiSettings } from './settings/AiSettings';
import { useActiveConversation } from './useActiveConversation';
import { useApprovalCards } from './useApprovalCards';
import { useChatStart } from './useChatStart';
import { useLearnerContext } from './useLearnerContext';
import { useTurnEvents } from './useTurnEvents';
import { useConversationSearch } from './useConversationSearch';
import { useModelReadiness } from './useModelReadiness';
import { VoiceMode } from './VoiceMode';
import '../assistant/assistant.css';
import './chat.css';
import './messages';

export function AIChatView() {
  const tr = useT();
  const storage = useMemo(() => browserStorage(), []);
  const { state, dispatch, handle: model } = useModel(chatReducer, () => initialChat(readChatSettings(storage)));
  const [promptEl, prompt] = usePrompt();
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const talk = useHoldToTalk(
    (heard) => dispatch({ type: 'dictated', heard }),
    (error) => dispatch({ type: 'failed', notice: `${tr('vc_error')} ${shownError(tr, error)}` }),
  );
  const learner = useLearnerContext(storage);
  const live = useLive();
  const actions = useMemo(() => createChatActions(model, { storage, prompt, learner: () => learner.current, inputRef, live }), [model, storage, prompt, learner, live]);

  useChatStart();
  useModelReadiness(dispatch);
  useTurnEvents(state.busy, dispatch);
  const convo = useActiveConversation(actions.open);
  useApprovalCards(state.approvals.length, dispatch, inputRef);
  useConversationSearch(state.search.query, dispatch);

  const { settings, tab, busy } = state;
  const messages = convo?.messages ?? [];

  return (
    <section className="view chat-view" data-testid="view-chat">
      {promptEl}
      <aside className="chat-side">
        <button type="button" className="primary" data-testid="chat-new" onClick={actions.newChat}>
          {tr('ch_new_chat')}
        </button>
        <ConversationList search={state.search} dispatch={dispatch} actions={actions} />
      </aside>
      <div className="chat-main">
        <header className="chat-head">
          <h1 className="view-title">{tr('ch_title')}</h1>
          <ChatTabs tab={tab} dispatch={dispatch} />
        </header>
        {tab === 'settings' ? (
          <AiSettings />
        ) : tab === 'voice' ? (
          <VoiceMode settings={settings} onSettings={actions.changeSettings} />
        ) : (
          <>
            {state.notice && (
              <p className="chat-notice" role="alert" data-testid="chat-notice">
                {state.notice}
              </p>
            )}
            {messages.length === 0 && !busy ? (
              <p className="chat-empty" data-testid="chat-empty">
                {tr('ch_empty')}
              </p>
            ) : (
              <Thread messages={messages} tail={busy && <TurnTail state={state} actions={actions} />} />
            )}
            <ChatTools settings={settings} actions={actions} />
            <MemoryIntro used={memoryUsed(settings, messages)} storage={storage} />
            {state.attached && <AttachedChip file={state.attached} dispatch={dispatch} />}
            <Composer state={state} talk={talk} inputRef={inputRef} dispatch={dispatch} actions={actions} />
          </>
        )}
      </div>
    </section>
  );
}
