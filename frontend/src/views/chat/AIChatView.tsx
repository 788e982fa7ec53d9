// The AI chat view ("AI Language Coach"): conversations kept by the back end, written turns with
// the model or the agent (its tool steps and approvals shown live), voice mode, and the AI
// settings.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { useVirtualizer } from '@tanstack/react-virtual';
import { api } from '../../api';
import { subscribe } from '../../bridge/event';
import { invoke } from '../../bridge/invoke';
import { usePlural, useT } from '../../i18n/useT';
import { appStore, conversations, useApp } from '../../store';
import { messageFromRow, type ChatMessage, type Conversation } from '../../store/conversations';
import { browserStorage } from '../../store/storage';
import { addApproval, applyStep, type AgentStep, type Approval } from '../../shared/assistant/agentSteps';
import { attachedFileOf, attachmentPrompt, DOCUMENT_EXTENSIONS, exportConversationMarkdown, fileNameOf, findSnippet, firstMessageTitle, newId, plainText, relativeTimeLabel, safeFileName, type AttachedFile, type MemoryStatus } from '../../shared/assistant/chatText';
import { learnerContext } from '../../shared/assistant/learnerContext';
import { MemoryFailureText } from '../../shared/assistant/memoryModel';
import { autoMemoryEnabled, conversationText, mineLearnerMemory, minedCount, setMinedCount } from '../../shared/assistant/learnerMemory';
import { usePrompt } from '../library';
import { sendOnEnter } from '../assistant';
import { Markdown } from '../assistant';
import { MemoryIntro } from '../assistant';
import { readChatSettings, writeChatSettings, type ChatSettings } from './chatSettings';
import { readSummary, sendTurn, writeSummary } from './sendTurn';
import { ApprovalCard, FoldedSteps, LiveSteps } from './ToolSteps';
import { VoiceMode } from './VoiceMode';
import { holdKeyLabel, useHoldToTalk, withDictation } from './holdToTalk';
import { AiSettings } from './settings/AiSettings';
import '../assistant/assistant.css';
import './chat.css';
import './messages';
import { reportFrontendError } from '../../errors/instance';
import { readyLocalModel, type LocalModelOutcome } from '../../shared/assistant/modelReadiness';

type Readiness = 'checking' | 'starting' | 'ready' | 'no-model' | 'failed' | 'no-key';

const ChatRow = memo(function ChatRow({ m }: { m: ChatMessage }) {
  const tr = useT();
  const memory = (m.memoryStatus as MemoryStatus | undefined) ?? null;
  return (
    <div className={`chat-msg ${m.role}`} data-testid={`chat-msg-${m.role}`}>
      {typeof m.thinking === 'string' && m.thinking && (
        <details className="assistant-thinking">
          <summary>{tr('as_thinking_process')}</summary>
          <div className="assistant-thinking-text">{m.thinking}</div>
        </details>
      )}
      {m.role === 'user' && attachedFileOf(m) && (
        <span className="chat-attachment" data-testid="chat-msg-attachment" title={attachedFileOf(m)!.path}>
          📎 {attachedFileOf(m)!.name}
        </span>
      )}
      {m.role === 'assistant' ? <Markdown text={m.content} /> : m.content && <div className="chat-user-text">{m.content}</div>}
      {m.role === 'assistant' && memory?.kind === 'error' && (
        <p className="chat-memory-failed" role="status" data-testid="chat-memory-failed">
          <MemoryFailureText memory={memory} retryKey="ch_memory_failed" />
        </p>
      )}
      {m.role === 'assistant' && <FoldedSteps log={m.toolLog as unknown[] | undefined} memory={memory} />}
    </div>
  );
});

// Long threads are virtualised so that a very long history stays quick; short ones are plain.
const VIRTUAL_FROM = 40;

function Thread({ messages, tail }: { messages: ChatMessage[]; tail: React.ReactNode }) {
  const scroller = useRef<HTMLDivElement>(null);
  const long = messages.length > VIRTUAL_FROM;
  const virtual = useVirtualizer({ count: long ? messages.length : 0, getScrollElement: () => scroller.current, estimateSize: () => 80, overscan: 8 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (long) virtual.scrollToIndex(messages.length - 1, { align: 'end' });
    else el.scrollTop = el.scrollHeight;
  }, [messages.length, long, virtual]);
  return (
    <div className="chat-thread" ref={scroller} data-testid="chat-thread">
      {long ? (
        <div style={{ height: virtual.getTotalSize(), position: 'relative' }}>
          {virtual.getVirtualItems().map((row) => (
            <div key={messages[row.index].id} data-index={row.index} ref={virtual.measureElement} style={{ position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${row.start}px)` }}>
              <ChatRow m={messages[row.index]} />
            </div>
          ))}
        </div>
      ) : (
        messages.map((m) => <ChatRow key={m.id} m={m} />)
      )}
      {tail}
    </div>
  );
}

// What the search field finds: nothing asked, the back end's matches, or its refusal.
type Found = { query: string; list: Conversation[]; snippets: Record<string, string> } | { query: string; error: string } | null;
const SEARCH_DELAY_MS = 250;

function ConversationList({ onOpen }: { onOpen: (id: string) => void }) {
  const tr = useT();
  const list = useStore(conversations.store, (s) => s.conversations);
  const active = useStore(conversations.store, (s) => s.activeConvoId);
  const [promptEl, prompt] = usePrompt();
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<Found>(null);
  const asked = query.trim();

  // The search runs once typing pauses; an answer for an older query is dropped.
  useEffect(() => {
    if (!asked) {
      setFound(null);
      return;
    }
    let gone = false;
    const timer = setTimeout(() => {
      conversations
        .search(asked)
        .then(async (list) => {
          // Each hit shows the words that matched, from its messages (a title match has none).
          const snippets: Record<string, string> = {};
          await Promise.all(
            list.map(async (c) => {
              // A conversation whose messages cannot be read is listed without a snippet.
              const rows = await api.llm.convoGetMessages({ convId: c.id }).catch(() => []);
              const snippet = findSnippet((Array.isArray(rows) ? rows : []).map(messageFromRow), asked);
              if (snippet) snippets[c.id] = snippet;
            }),
          );
          if (!gone) setFound({ query: asked, list, snippets });
        })
        .catch((e) => !gone && setFound({ query: asked, error: String(e) }));
    }, SEARCH_DELAY_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [asked]);

  const counted = usePlural();
  const messageCount = (n: number) => counted('ch_msgs', n, { count: n });
  const lang = useApp((s) => s.uiLang);
  const item = (c: Conversation, open: () => void, testId: string, snippet?: string) => (
    <button type="button" className="chat-convo-open" data-testid={testId} onClick={open}>
      <span className="chat-convo-title" data-testid="chat-convo-title">
        {c.pinned ? '📌 ' : ''}
        {c.title === 'New chat' || c.title === 'new_chat' ? tr('ch_new_chat') : c.title}
      </span>
      <span className="chat-convo-count" data-testid="chat-convo-count">
        {messageCount(c.loaded ? c.messages.length : c.messageCount)}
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

  return (
    <nav className="chat-list" aria-label={tr('ch_conversations')} data-testid="chat-list">
      {promptEl}
      <input
        type="search"
        className="chat-search"
        data-testid="chat-search"
        aria-label={tr('ch_search')}
        placeholder={tr('ch_search')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape' && query) {
            e.stopPropagation();
            setQuery('');
          }
        }}
      />
      {asked ? (
        found === null || found.query !== asked ? (
          <p className="chat-list-empty" role="status">
            {tr('ch_searching')}
          </p>
        ) : 'error' in found ? (
          <p className="error" role="alert" data-testid="chat-search-error">
            {tr('ch_search_failed', { error: found.error })}
          </p>
        ) : found.list.length === 0 ? (
          <p className="chat-list-empty" data-testid="chat-search-none">
            {tr('ch_search_none', { query: asked })}
          </p>
        ) : (
          <ul data-testid="chat-search-results">
            {found.list.map((c) => (
              <li key={c.id} data-testid="chat-search-result" data-id={c.id}>
                {item(
                  c,
                  () => {
                    conversations.adoptConversation(c);
                    setQuery('');
                    onOpen(c.id);
                  },
                  'chat-search-open',
                  found.snippets[c.id],
                )}
              </li>
            ))}
          </ul>
        )
      ) : (
        <>
          {list.length === 0 && <p className="chat-list-empty">{tr('ch_no_conversations')}</p>}
          <ul>
            {list.map((c) => (
              <li key={c.id} className={c.id === active ? 'active' : ''} data-testid="chat-convo" data-id={c.id}>
                {item(c, () => onOpen(c.id), 'chat-convo-item')}
                <span className="chat-convo-actions">
                  <button type="button" onClick={() => void conversations.pinConversation(c.id)}>
                    {c.pinned ? tr('ch_unpin') : tr('ch_pin')}
                  </button>
                  <button
                    type="button"
                    onClick={async () => {
                      const name = await prompt({ title: tr('ch_rename'), label: tr('ch_rename_prompt'), value: c.title, confirmLabel: tr('ch_rename') });
                      if (name && name.trim()) await conversations.updateConversation(c.id, { title: name.trim() });
                    }}
                  >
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
      )}
    </nav>
  );
}

export function AIChatView() {
  const tr = useT();
  const storage = useMemo(() => browserStorage(), []);
  const [settings, setSettingsState] = useState<ChatSettings>(() => readChatSettings(storage));
  const setSettings = (change: Partial<ChatSettings>) =>
    setSettingsState((s) => {
      const next = { ...s, ...change };
      writeChatSettings(storage, next);
      return next;
    });
  const provider = useApp((s) => s.activeProvider);
  const keyStatus = useApp((s) => s.keyStatus);
  const activeId = useStore(conversations.store, (s) => s.activeConvoId);
  const convo = useStore(conversations.store, (s) => s.conversations.find((c) => c.id === s.activeConvoId) ?? null);
  const [readiness, setReadiness] = useState<Readiness>('checking');
  const [notice, setNotice] = useState<string | null>(null);
  const [input, setInput] = useState('');
  const [busy, setBusy] = useState(false);
  const [steps, setSteps] = useState<AgentStep[]>([]);
  const [approvals, setApprovals] = useState<Approval[]>([]);
  const [tab, setTab] = useState<'chat' | 'voice' | 'settings'>('chat');
  const [attached, setAttached] = useState<AttachedFile | null>(null);
  const [promptEl, prompt] = usePrompt();
  const learner = useRef<Promise<string> | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const talk = useHoldToTalk(
    (heard) => setInput((typed) => withDictation(typed, heard)),
    (error) => setNotice(`${tr('vc_error')} ${error}`),
  );
  const live = useRef(true);
  const sending = useRef(false);
  // Without the learner's context the chat answers without personalising.
  if (!learner.current) learner.current = learnerContext(invoke, storage).catch(() => '');

  useEffect(() => {
    live.current = true;
    conversations.hydrate().catch((e) => console.warn('conversation list failed:', e));
    // The provider may have changed since the page started (in the settings, or outside it).
    void appStore.getState().loadProviderStatus();
    return () => {
      live.current = false;
    };
  }, []);

  // The model: a cloud provider needs its key; the local server is checked and started.
  useEffect(() => {
    if (provider !== 'local') {
      setReadiness(keyStatus[provider] ? 'ready' : 'no-key');
      return;
    }
    let gone = false;
    const show = (outcome: LocalModelOutcome) => {
      if (outcome.kind === 'ready') setReadiness('ready');
      else if (outcome.kind === 'no-model') {
        setReadiness('no-model');
        setNotice(tr('ch_no_model'));
      } else if (outcome.kind === 'failed') {
        setReadiness('failed');
        setNotice(`${tr('ch_start_failed')} ${String(outcome.error)}`);
      }
    };
    void readyLocalModel(api.llm, { live: () => !gone, onStarting: () => setReadiness('starting'), onOutcome: show });
    return () => {
      gone = true;
    };
  }, [provider, keyStatus, tr]);

  // The agent's live steps and its requests for approval while a turn runs.
  useEffect(() => {
    if (!busy) return;
    const stopStep = subscribe<Record<string, unknown>>('orchestrate:step', (e) => setSteps((s) => applyStep(s, e.payload ?? {}, Date.now())));
    const stopApproval = subscribe('orchestrate:approval', (e) => setApprovals((a) => addApproval(a, e.payload)));
    return () => {
      stopStep();
      stopApproval();
    };
  }, [busy]);

  const open = useCallback(async (id: string) => {
    conversations.setActiveConvoId(id);
    const c = conversations.store.getState().conversations.find((x) => x.id === id);
    if (c && !c.loaded) await conversations.loadMessages(id).catch((e) => setNotice(String(e)));
  }, []);

  useEffect(() => {
    if (activeId && convo && !convo.loaded) void open(activeId);
  }, [activeId, convo, open]);

  // Connector names for the approval cards, read when the first card of a turn comes.
  const [connectorNames, setConnectorNames] = useState<Record<string, string>>({});
  const hadApprovals = useRef(false);
  useEffect(() => {
    if (approvals.length > 0 && !hadApprovals.current) {
      api.aiTools
        .connectorsList()
        .then((rows) => setConnectorNames(Object.fromEntries((Array.isArray(rows) ? rows : []).map((r) => [r.id, r.name]))))
        // Without connector names the approval cards show the connectors' ids.
        .catch(() => undefined);
    }
    // The last card answered: the focus goes back to the message box.
    if (approvals.length === 0 && hadApprovals.current) inputRef.current?.focus();
    hadApprovals.current = approvals.length > 0;
  }, [approvals.length]);

  const decide = async (a: Approval, approved: boolean, remember: boolean) => {
    setApprovals((list) => list.filter((x) => x.callId !== a.callId));
    await api.agent.clawToolDecision({ callId: a.callId, approved, remember: approved && remember }).catch((e) => reportFrontendError(`tool decision not sent: ${String(e)}`));
  };

  const save = (id: string, change: Partial<Conversation>) => conversations.updateConversation(id, change).catch((e) => setNotice(String(e)));

  async function exportMarkdown(c: Conversation) {
    const title = c.title === 'New chat' ? tr('ch_new_chat') : c.title;
    const content = exportConversationMarkdown(c, { title, modelName: provider === 'local' ? 'Local LLM' : provider });
    try {
      const path = await api.media.saveTextDialog({ defaultName: `${safeFileName(title)}.md`, content, filters: [{ name: tr('ch_markdown'), extensions: ['md'] }] });
      if (path) appStore.getState().notify(tr('ch_exported', { path }), 'success');
    } catch (e) {
      setNotice(String(e));
    }
  }

  async function send(raw: string) {
    const text = raw.trim();
    const file = attached;
    if ((!text && !file) || busy || sending.current || readiness !== 'ready') return;
    // Held from the first moment: `busy` shows only after the conversation exists.
    sending.current = true;
    try {
      await sendNow(text, file);
    } finally {
      sending.current = false;
    }
  }

  async function sendNow(text: string, file: AttachedFile | null) {
    const id = activeId ?? (await conversations.createConversation());
    const current = conversations.store.getState().conversations.find((c) => c.id === id)!;
    const at = Date.now();
    if (!file && text === '/clear') {
      setInput('');
      await save(id, { messages: [], summary: null, messageCount: 0, lastRole: null, lastContent: null, updatedAt: at });
      return;
    }
    if (!file && text === '/export') {
      setInput('');
      await exportMarkdown(current);
      return;
    }
    if (!file && text === '/rename') {
      setInput('');
      const name = await prompt({ title: tr('ch_rename'), label: tr('ch_rename_prompt'), value: current.title, confirmLabel: tr('ch_rename') });
      if (name && name.trim()) await save(id, { title: name.trim() });
      return;
    }
    // A document goes to the agent as its path: the back end reads it, the page never does.
    const user: ChatMessage = { id: newId(), role: 'user', content: text, timestamp: at, ...(file ? { attachedFile: file, llmContent: attachmentPrompt(file.path, text) } : {}) };
    const withUser = [...current.messages, user];
    setInput('');
    setAttached(null);
    setBusy(true);
    setSteps([]);
    setApprovals([]);
    setNotice(null);
    await save(id, { messages: withUser, messageCount: withUser.length, lastRole: 'user', lastContent: text || file!.name, updatedAt: at });
    let reply: ChatMessage;
    let summary = current.summary;
    try {
      const s = appStore.getState();
      const answer = await sendTurn(invoke, {
        messages: withUser,
        summary: readSummary(current.summary),
        settings,
        media: { title: s.selectedMedia?.title ?? null, cues: s.subtitles, activeCueId: s.activeSubtitleId },
        learner: (await learner.current) ?? '',
      });
      summary = writeSummary(answer.summary);
      reply = {
        id: newId(),
        role: 'assistant',
        content: answer.content,
        timestamp: Date.now(),
        ...(answer.thinking ? { thinking: answer.thinking } : {}),
        ...(answer.toolLog ? { toolLog: answer.toolLog } : {}),
        ...(answer.memoryStatus ? { memoryStatus: answer.memoryStatus } : {}),
        modelLabel: provider === 'local' ? 'Local LLM' : provider,
      };
    } catch (e) {
      reply = { id: newId(), role: 'assistant', content: `⚠️ ${e instanceof Error ? e.message : String(e)}`, timestamp: Date.now() };
    }
    const latest = conversations.store.getState().conversations.find((c) => c.id === id);
    const base = latest?.messages ?? withUser;
    const messages = [...base, reply];
    const firstAnswer = !base.some((m) => m.role === 'assistant');
    const opening = withUser.find((m) => m.role === 'user')!;
    const named =
      firstAnswer && (current.title === 'New chat' || current.title === 'new_chat')
        ? { title: firstMessageTitle(opening.content || attachedFileOf(opening)?.name || '') }
        : {};
    await save(id, { ...named, messages, summary, messageCount: messages.length, lastRole: 'assistant', lastContent: reply.content, updatedAt: Date.now() });
    if (live.current) {
      setBusy(false);
      setSteps([]);
      setApprovals([]);
      setTimeout(() => inputRef.current?.focus(), 0);
    }
    if (autoMemoryEnabled(storage) && !reply.content.startsWith('⚠️')) {
      const from = minedCount(storage, id);
      const fresh = messages.slice(from).filter((m) => !m.marker);
      setMinedCount(storage, id, messages.length);
      void mineLearnerMemory(invoke, conversationText(fresh));
    }
  }

  async function attach() {
    try {
      const path = await api.media.pickTextFile({ filters: [{ name: tr('ch_documents'), extensions: [...DOCUMENT_EXTENSIONS] }], title: tr('ch_attach_title') });
      if (path) setAttached({ name: fileNameOf(path), path });
    } catch (e) {
      setNotice(String(e));
    }
  }

  const placeholder =
    readiness === 'starting' || readiness === 'checking' ? tr('ch_server_starting') :
    readiness === 'no-key' ? tr('ch_add_key') :
    readiness !== 'ready' ? tr('ch_server_unavailable') : tr('ch_placeholder');
  const messages = convo?.messages ?? [];

  return (
    <section className="view chat-view" data-testid="view-chat">
      {promptEl}
      <aside className="chat-side">
        <button type="button" className="primary" data-testid="chat-new" onClick={() => void conversations.createConversation().catch((e) => setNotice(String(e)))}>
          {tr('ch_new_chat')}
        </button>
        <ConversationList onOpen={(id) => void open(id)} />
      </aside>
      <div className="chat-main">
        <header className="chat-head">
          <h1 className="view-title">{tr('ch_title')}</h1>
          <div className="chat-tabs" role="tablist">
            {(['chat', 'voice', 'settings'] as const).map((t) => (
              <button key={t} type="button" role="tab" aria-selected={tab === t} data-testid={`chat-tab-${t}`} onClick={() => setTab(t)}>
                {t === 'chat' ? tr('ch_written') : t === 'voice' ? tr('ch_voice') : tr('ch_settings')}
              </button>
            ))}
          </div>
        </header>
        {tab === 'settings' ? (
          <AiSettings />
        ) : tab === 'voice' ? (
          <VoiceMode settings={settings} onSettings={setSettings} />
        ) : (
          <>
            {notice && (
              <p className="chat-notice" role="alert" data-testid="chat-notice">
                {notice}
              </p>
            )}
            {messages.length === 0 && !busy ? (
              <p className="chat-empty" data-testid="chat-empty">
                {tr('ch_empty')}
              </p>
            ) : (
              <Thread
                messages={messages}
                tail={
                  busy && (
                    <div className="chat-live">
                      <LiveSteps steps={steps} waiting={approvals.length > 0} />
                      {approvals.map((a) => (
                        <ApprovalCard key={a.callId} approval={a} connectorNames={connectorNames} onDecide={(ok, remember) => void decide(a, ok, remember)} />
                      ))}
                      <span className="assistant-dots" data-testid="chat-waiting" aria-label={tr('as_thinking')}>
                        <i />
                        <i />
                        <i />
                      </span>
                    </div>
                  )
                }
              />
            )}
            <div className="chat-tools" role="group">
              <label>
                <input type="checkbox" data-testid="chat-tool-memory" checked={settings.useMemory} onChange={(e) => setSettings({ useMemory: e.target.checked })} /> {tr('ch_tool_memory')}
              </label>
              <label>
                <input type="checkbox" data-testid="chat-tool-agent" checked={settings.useOrchestrate} onChange={(e) => setSettings({ useOrchestrate: e.target.checked })} /> {tr('ch_tool_agent')}
              </label>
              <label>
                <input type="checkbox" data-testid="chat-tool-web" checked={settings.useWeb} onChange={(e) => setSettings({ useWeb: e.target.checked })} /> {tr('ch_tool_web')}
              </label>
              <label>
                <input type="checkbox" data-testid="chat-personalize" checked={settings.personalize} onChange={(e) => setSettings({ personalize: e.target.checked })} /> {tr('ch_personalize')}
              </label>
            </div>
            <MemoryIntro used={settings.useMemory && messages.some((m) => (m.memoryStatus as MemoryStatus | undefined)?.kind === 'used')} storage={storage} />
            {attached && (
              <div className="chat-attached" data-testid="chat-attached">
                <span className="chat-attachment" title={attached.path}>
                  📎 {attached.name}
                </span>
                <button type="button" data-testid="chat-attached-remove" aria-label={tr('ch_attach_remove', { name: attached.name })} onClick={() => setAttached(null)}>
                  ×
                </button>
              </div>
            )}
            <div className="chat-composer">
              <button type="button" className="chat-attach" data-testid="chat-attach" aria-label={tr('ch_attach')} title={tr('ch_attach')} disabled={busy || readiness !== 'ready'} onClick={() => void attach()}>
                📎
              </button>
              <textarea
                ref={inputRef}
                data-testid="chat-input"
                rows={3}
                value={input}
                disabled={readiness !== 'ready'}
                placeholder={placeholder}
                onChange={(e) => setInput(e.target.value)}
                onKeyDown={(e) => {
                  if (!talk.onKeyDown(e)) sendOnEnter(() => void send(input))(e);
                }}
                onKeyUp={talk.onKeyUp}
              />
              <button
                type="button"
                data-testid="chat-hold-talk"
                aria-pressed={talk.recording}
                disabled={readiness !== 'ready' || talk.transcribing}
                title={tr('ch_hold_talk_tip', { key: holdKeyLabel() })}
                {...talk.button}
              >
                {talk.recording ? tr('ch_release_talk') : talk.transcribing ? tr('ch_transcribing') : tr('ch_hold_talk')}
              </button>
              <button type="button" className="primary" data-testid="chat-send" disabled={busy || readiness !== 'ready' || (!input.trim() && !attached)} onClick={() => void send(input)}>
                {tr('ch_send')}
              </button>
            </div>
          </>
        )}
      </div>
    </section>
  );
}
