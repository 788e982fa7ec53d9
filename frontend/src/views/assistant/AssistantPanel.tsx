// The floating assistant: a button with the face and, when open, a chat about what the learner
// watches (the item and its cues) or about the card under study, streamed from the active model.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { api } from '../../api';
import { listen } from '../../bridge/event';
import { invoke } from '../../bridge/invoke';
import { useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { PROVIDER_LABELS, providerModelLabel } from '../../store/providers';
import type { AssistantMode } from '../../store/slices/assistant';
import { browserStorage } from '../../store/storage';
import { panelCommand } from '../../shared/assistant/commands';
import { learnerContext } from '../../shared/assistant/learnerContext';
import type { MemoryStatus } from '../../shared/assistant/chatText';
import {
  cardSystemText,
  loadPanelSettings,
  mediaSystemText,
  panelMemoryBlock,
  panelSuggestions,
  type CardContext,
} from '../../shared/assistant/prompts';
import { StreamingChat } from '../../shared/assistant/stream';
import { splitThinking, visibleAnswer } from '../../shared/assistant/thinking';
import { sendOnEnter } from './composerKeys';
import { Face, type FaceState } from './Face';
import { Markdown } from './Markdown';
import { MemoryIntro } from './MemoryIntro';
import './assistant.css';
import './messages';

type Readiness = 'idle' | 'checking' | 'starting' | 'ready' | 'no-model' | 'error' | 'no-key';

interface PanelMessage {
  id: number;
  role: 'user' | 'assistant';
  content: string;
  thinking?: string | null;
  memory?: MemoryStatus;
  // The panel's own texts (command answers, server problems) keep their lines as written.
  plain?: boolean;
}

// The panel indexes an item for its memory once while the page lives.
let lastIndexedVideo: number | null = null;

const streamListen = (event: string, h: (e: { payload: unknown }) => void) => listen(event, h);

const MessageRow = memo(function MessageRow({ m }: { m: PanelMessage }) {
  const tr = useT();
  return (
    <div className={`assistant-msg ${m.role}`} data-testid={`assistant-msg-${m.role}`}>
      {m.thinking && (
        <details className="assistant-thinking" data-testid="assistant-thinking">
          <summary>{tr('as_thinking_process')}</summary>
          <div className="assistant-thinking-text">{m.thinking}</div>
        </details>
      )}
      {m.role === 'assistant' && !m.plain ? <Markdown text={m.content} /> : <div className="assistant-plain-text">{m.content}</div>}
      {m.memory && (
        <div className="assistant-memory-status" data-testid="assistant-memory-status" data-kind={m.memory.kind}>
          {m.memory.kind === 'used' ? tr('as_memory_used', { n: m.memory.count }) : m.memory.kind === 'empty' ? tr('as_memory_empty') : tr('as_memory_error')}
        </div>
      )}
    </div>
  );
});

function StreamingRow({ text, thinkingEmitted }: { text: string; thinkingEmitted: boolean }) {
  const tr = useT();
  const shown = visibleAnswer(text, thinkingEmitted);
  return (
    <div className="assistant-msg assistant streaming" data-testid="assistant-streaming" aria-live="polite">
      {shown.phase === 'thinking' && !shown.text ? (
        <span className="assistant-thinking-now">💭 {tr('as_thinking')}</span>
      ) : shown.text ? (
        <div className="assistant-stream-text">
          <Markdown text={shown.text} />
          <span className="assistant-caret" data-testid="assistant-caret" aria-hidden="true" />
        </div>
      ) : (
        <span className="assistant-dots" data-testid="assistant-dots" aria-label={tr('as_thinking')}>
          <i />
          <i />
          <i />
        </span>
      )}
    </div>
  );
}

interface Props {
  mode: AssistantMode;
  card?: CardContext | null;
  // Another card resets the chat.
  cardKey?: string | null;
}

export function AssistantPanel({ mode, card = null, cardKey = null }: Props) {
  const tr = useT();
  const open = useApp((s) => s.assistantOpen && s.assistantMode === mode);
  const draftSeq = useApp((s) => s.assistantDraftSeq);
  const provider = useApp((s) => s.activeProvider);
  const model = useApp((s) => s.activeModel);
  const keyStatus = useApp((s) => s.keyStatus);
  const videoId = useApp((s) => s.videoId);
  const [readiness, setReadiness] = useState<Readiness>('idle');
  const [messages, setMessages] = useState<PanelMessage[]>([]);
  const [input, setInput] = useState('');
  const [answering, setAnswering] = useState(false);
  const [streamText, setStreamText] = useState('');
  const [thinkingEmitted, setThinkingEmitted] = useState(false);
  const [memoryLine, setMemoryLine] = useState<'indexing' | 'indexed' | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const chat = useMemo(() => new StreamingChat(invoke, streamListen), []);
  const epoch = useRef(0);
  const nextId = useRef(1);
  const learner = useRef<Promise<string> | null>(null);
  const settings = useMemo(() => loadPanelSettings(browserStorage()), []);

  // The learner block is built once, when the panel first mounts.
  if (!learner.current) learner.current = learnerContext(invoke, browserStorage()).catch(() => '');

  const label = provider === 'local' ? tr('as_local_llm') : providerModelLabel(provider, model) || PROVIDER_LABELS[provider];
  const add = useCallback((m: Omit<PanelMessage, 'id'>) => setMessages((list) => [...list, { ...m, id: nextId.current++ }]), []);

  // Readiness: a cloud provider needs its key; the local one its model file and its server,
  // checked again at each opening unless it is ready or on its way.
  const readinessNow = useRef(readiness);
  readinessNow.current = readiness;
  useEffect(() => {
    if (open && provider !== 'local') setReadiness(keyStatus[provider] ? 'ready' : 'no-key');
  }, [open, provider, keyStatus]);
  useEffect(() => {
    if (!open || provider !== 'local') return;
    if (['ready', 'starting', 'checking'].includes(readinessNow.current)) return;
    let live = true;
    setReadiness('checking');
    void (async () => {
      const status = await api.llm.llmCheckStatus().catch(() => null);
      if (!live) return;
      if (status?.server_running) return setReadiness('ready');
      if (!status?.model_path) {
        setReadiness('no-model');
        add({ role: 'assistant', content: tr('model_missing_msg'), plain: true });
        return;
      }
      setReadiness('starting');
      try {
        await api.llm.llmStartServer();
        if (live) setReadiness('ready');
      } catch (e) {
        if (!live) return;
        setReadiness('error');
        const text = String(e instanceof Error ? e.message : e);
        add({ role: 'assistant', content: text.includes('Model not found') ? tr('model_missing_msg') : `${tr('as_start_failed')}: ${text}`, plain: true });
      }
    })();
    return () => {
      live = false;
      // Closed half-way: the next opening checks again.
      if (readinessNow.current === 'checking' || readinessNow.current === 'starting') setReadiness('idle');
    };
  }, [open, provider, add, tr]);

  // The provider may have changed in the settings since the last opening.
  useEffect(() => {
    if (open) void appStore.getState().loadProviderStatus();
  }, [open]);

  // Opening focuses the input after 50 ms.
  useEffect(() => {
    if (!open) return;
    const timer = setTimeout(() => inputRef.current?.focus(), 50);
    return () => clearTimeout(timer);
  }, [open]);

  // A question handed over by an entry point (the study word menu) is put in the input.
  useEffect(() => {
    if (!open || draftSeq === 0) return;
    const draft = appStore.getState().assistantDraft;
    if (!draft) return;
    setInput(draft);
    appStore.getState().consumeAssistantDraft();
  }, [open, draftSeq]);

  // Card mode starts over with every card; an answer still coming for the old one is dropped.
  useEffect(() => {
    epoch.current++;
    setMessages([]);
  }, [cardKey]);

  // The open item goes into the panel's memory once.
  useEffect(() => {
    if (!open || mode !== 'media' || videoId == null || !settings.useVideoMemory || lastIndexedVideo === videoId) return;
    lastIndexedVideo = videoId;
    let timer: ReturnType<typeof setTimeout> | null = null;
    setMemoryLine('indexing');
    api.memory
      .memoryIndexVideo({ videoId })
      .then(() => {
        setMemoryLine('indexed');
        timer = setTimeout(() => setMemoryLine(null), 4000);
      })
      .catch((e) => {
        setMemoryLine(null);
        console.warn('in-player auto-index failed', e);
      });
    return () => {
      if (timer) clearTimeout(timer);
    };
  }, [open, mode, videoId, settings.useVideoMemory]);

  useEffect(() => {
    const el = listRef.current;
    if (el) requestAnimationFrame(() => (el.scrollTop = el.scrollHeight));
  }, [messages, streamText]);

  const ready = readiness === 'ready';

  const send = useCallback(
    async (raw: string) => {
      const text = raw.trim();
      if (!text || answering || !ready) return;
      const history = messages.map((m) => ({ role: m.role, content: m.content }));
      add({ role: 'user', content: text });
      setInput('');
      const command = panelCommand(text);
      if (command) {
        if (command.kind === 'clear') {
          epoch.current++;
          setMessages([]);
        } else add({ role: 'assistant', content: command.text, plain: true });
        inputRef.current?.focus();
        return;
      }
      const mine = epoch.current;
      setAnswering(true);
      setStreamText('');
      setThinkingEmitted(false);
      try {
        const learnerBlock = (await learner.current) ?? '';
        const s = appStore.getState();
        let system = card
          ? cardSystemText(settings, learnerBlock, card)
          : mediaSystemText(settings, learnerBlock, { title: s.selectedMedia?.title ?? null, cues: s.subtitles, activeCueId: s.activeSubtitleId });
        let memory: MemoryStatus | undefined;
        if (!card && settings.useVideoMemory && (s.videoId != null || settings.memoryScope === 'library')) {
          try {
            const library = settings.memoryScope === 'library';
            const hits = await api.memory.memorySearch({
              query: text,
              topK: 5,
              sourceTypes: ['subtitle_memory'],
              ...(library || s.videoId == null ? {} : { videoId: s.videoId }),
            });
            const list = Array.isArray(hits) ? hits : [];
            system += panelMemoryBlock(list, library ? 'library' : 'video');
            memory = list.length ? { kind: 'used', count: list.length } : { kind: 'empty' };
          } catch {
            memory = { kind: 'error' };
          }
        }
        const result = await chat.run([{ role: 'system', content: system }, ...history, { role: 'user', content: text }], settings.maxTokens, {
          onEvent: () => {
            setStreamText(chat.text);
            setThinkingEmitted(chat.thinkingEmitted);
          },
        });
        if (mine !== epoch.current) return;
        const split = splitThinking(result.answer, result.thinking);
        add({ role: 'assistant', content: split.answer, thinking: split.thinking, memory });
      } catch (e) {
        if (mine === epoch.current) add({ role: 'assistant', content: `⚠️ ${e instanceof Error ? e.message : String(e)}`, plain: true });
      } finally {
        setAnswering(false);
        setStreamText('');
        setTimeout(() => inputRef.current?.focus(), 0);
      }
    },
    [answering, ready, messages, add, card, settings, chat],
  );

  // Escape stops a streaming answer before anything else takes the key.
  useEffect(() => {
    if (!open || !answering) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      chat.stop();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open, answering, chat]);

  const face: FaceState = readiness === 'error' || readiness === 'no-model' ? 'error' : answering ? (streamText ? 'talking' : 'thinking') : 'idle';
  const status =
    readiness === 'ready' ? `${label} · ${tr('as_ready')}` :
    readiness === 'starting' || readiness === 'checking' ? tr('as_starting') :
    readiness === 'no-model' ? tr('as_model_not_found') :
    readiness === 'no-key' ? tr('as_no_api_key') :
    readiness === 'error' ? tr('as_error') : label;
  const placeholder = card
    ? tr('as_placeholder_card')
    : readiness === 'starting' || readiness === 'checking' ? tr('as_placeholder_starting')
    : !ready ? tr('as_placeholder_unavailable')
    : tr('as_placeholder', { name: 'Viva' });

  return (
    <div className={`assistant-dock mode-${mode}`} data-testid={`assistant-dock-${mode}`}>
      {open && (
        <section className="assistant-panel" role="dialog" aria-label={`${label} ${tr('as_chat')}`} data-testid="assistant-panel">
          <header className="assistant-head">
            <Face state={face} size={28} />
            <span className="assistant-status" data-testid="assistant-status" data-readiness={readiness}>
              {status}
            </span>
            <button type="button" className="assistant-close" aria-label={tr('as_close')} title={tr('as_close')} onClick={() => appStore.getState().closeAssistantPanel()}>
              ×
            </button>
          </header>
          {memoryLine && (
            <div className="assistant-memory-line" role="status" data-testid="assistant-memory-line">
              {memoryLine === 'indexing' ? tr('as_remembering') : tr('as_remembered')}
            </div>
          )}
          <div className="assistant-list" ref={listRef} data-testid="assistant-list">
            {messages.length === 0 && !answering && (
              <div className="assistant-empty" data-testid="assistant-empty">
                <p>{card ? tr('as_empty_card') : tr('as_empty_media')}</p>
                <div className="assistant-suggestions">
                  {panelSuggestions(card).map((s) => (
                    <button
                      type="button"
                      key={s}
                      data-testid="assistant-suggestion"
                      onClick={() => {
                        setInput(s);
                        inputRef.current?.focus();
                      }}
                    >
                      {s}
                    </button>
                  ))}
                </div>
              </div>
            )}
            {messages.map((m) => (
              <MessageRow key={m.id} m={m} />
            ))}
            {answering && <StreamingRow text={streamText} thinkingEmitted={thinkingEmitted} />}
          </div>
          <MemoryIntro used={settings.useVideoMemory && messages.some((m) => m.memory?.kind === 'used')} storage={browserStorage()} />
          <div className="assistant-composer">
            <textarea
              ref={inputRef}
              data-testid="assistant-input"
              rows={2}
              value={input}
              disabled={!ready}
              placeholder={placeholder}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={sendOnEnter(() => void send(input))}
            />
            {answering ? (
              <button type="button" data-testid="assistant-stop" onClick={() => chat.stop()}>
                {tr('as_stop')}
              </button>
            ) : (
              <button type="button" className="primary" data-testid="assistant-send" disabled={!ready || !input.trim()} onClick={() => void send(input)}>
                {tr('as_send')}
              </button>
            )}
          </div>
        </section>
      )}
      <button
        type="button"
        className="assistant-button"
        data-testid="assistant-button"
        title={`${label} ${tr('as_chat')}`}
        aria-label={`${label} ${tr('as_chat')}`}
        aria-expanded={open}
        onClick={() => appStore.getState().toggleAssistantPanel(mode)}
      >
        <Face state={face} />
      </button>
    </div>
  );
}
