// The floating assistant: a button with the face and, when open, a chat about what the learner
// watches (the item and its cues) or about the card under study, streamed from the active model.
import { memo, useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { api } from '../../api';
import { invoke } from '../../bridge/invoke';
import { usePlural, useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { PROVIDER_LABELS, providerModelLabel, type ModelInfo, type ProviderName } from '../../store/providers';
import type { AssistantMode } from '../../store/slices/assistant';
import { browserStorage } from '../../store/storage';
import { panelCommand } from '../../shared/assistant/commands';
import { learnerContext } from '../../shared/assistant/learnerContext';
import { memoryFailure, MemoryFailureText } from '../../shared/assistant/memoryModel';
import { clock, type MemoryStatus } from '../../shared/assistant/chatText';
import { onFaceReaction, onVoiceCapture, voiceCaptureActive } from '../../shared/assistant/faceSignals';
import type { MemoryHit } from '../../api/memory';
import {
  cardSystemText,
  loadPanelSettings,
  mediaSystemText,
  panelMemoryBlock,
  panelSuggestions,
  savePanelSettings,
  type CardContext,
} from '../../shared/assistant/prompts';
import { readyLocalModel, type LocalModelOutcome } from '../../shared/assistant/modelReadiness';
import { splitThinking, visibleAnswer } from '../../shared/assistant/thinking';
import { sendOnEnter } from './composerKeys';
import { Face } from './Face';
import { PanelSettings } from './PanelSettings';
import { answerMarkdown, baseFace, COPIED_MS, indexSucceeded, memoryChipKey, REACTION_MS, reactionForNotice, regeneration, SLEEPY_AFTER_MS, type FaceState, type Reaction } from './rules';
import { panelConversation, type PanelMessage } from './conversation';
import { returnFocus } from './focus';
import { Markdown } from './Markdown';
import { MemoryIntro } from './MemoryIntro';
import './assistant.css';
import './messages';
import { useWindowKeys } from '../../keyboard/useWindowKeys';

type Readiness = 'idle' | 'checking' | 'starting' | 'ready' | 'no-model' | 'error' | 'no-key';

// The panel indexes an item for its memory once while the page lives.
let lastIndexedVideo: number | null = null;

// The clipboard of the web view, or a selected text area where the clipboard is not offered.
async function copyText(text: string): Promise<void> {
  try {
    if (navigator.clipboard) return await navigator.clipboard.writeText(text);
  } catch {
    /* the fallback below */
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('copy refused');
}

function CopyButton({ text }: { text: string }) {
  const tr = useT();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <button
      type="button"
      className="assistant-copy"
      data-testid="assistant-copy"
      onClick={() =>
        void copyText(text).then(
          () => setCopied(true),
          (e) => console.warn('copy failed', e),
        )
      }
    >
      {copied ? tr('as_copied') : tr('as_copy')}
    </button>
  );
}

function MemoryChip({ memory, references }: { memory: MemoryStatus; references?: MemoryHit[] }) {
  const tr = useT();
  const counted = usePlural();
  const [open, setOpen] = useState(false);
  const key = memoryChipKey(memory);
  if (memory.kind !== 'used')
    return (
      <div className="assistant-memory-status" role="status" data-testid="assistant-memory-status" data-kind={memory.kind}>
        {memory.kind === 'error' ? <MemoryFailureText memory={memory} retryKey={key} /> : tr(key)}
      </div>
    );
  return (
    <div className="assistant-memory-status" data-testid="assistant-memory-status" data-kind="used">
      <button type="button" className="assistant-memory-chip" data-testid="assistant-memory-chip" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span aria-hidden="true">🧠</span> {counted(key, memory.count, { n: memory.count })}
      </button>
      {open && references && (
        <ul className="assistant-references" data-testid="assistant-references">
          {references.map((h, i) => (
            <li key={`${h.id ?? i}`}>
              [{h.videoTitle && h.videoId ? `${h.videoTitle} @ ` : ''}
              {clock(h.startTime)}] “{String(h.text ?? '')}”
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

// `onRegenerate` is given to the last answer when it may be asked again.
const MessageRow = memo(function MessageRow({ m, onRegenerate }: { m: PanelMessage; onRegenerate?: () => void }) {
  const tr = useT();
  return (
    <div className={`assistant-msg ${m.role}${m.stopped ? ' stopped' : ''}`} data-testid={`assistant-msg-${m.role}`} data-stopped={m.stopped ? 'true' : undefined}>
      {m.thinking && (
        <details className="assistant-thinking" data-testid="assistant-thinking">
          <summary>{tr('as_thinking_process')}</summary>
          <div className="assistant-thinking-text">{m.thinking}</div>
        </details>
      )}
      <div className="assistant-msg-body" data-testid="assistant-msg-text">
        {m.role === 'assistant' && !m.plain ? <Markdown text={answerMarkdown(m.content)} /> : <div className="assistant-plain-text">{m.content}</div>}
      </div>
      {m.stopped && (
        <div className="assistant-stopped" data-testid="assistant-stopped">
          {tr('as_stopped')}
        </div>
      )}
      {m.memory && <MemoryChip memory={m.memory} references={m.references} />}
      <div className="assistant-msg-actions">
        {onRegenerate && (
          <button type="button" className="assistant-regenerate" data-testid="assistant-regenerate" onClick={onRegenerate}>
            {tr('as_regenerate')}
          </button>
        )}
        <CopyButton text={m.content} />
      </div>
    </div>
  );
});

// The active provider's models, in the panel's footer: choosing one makes it the active model.
function ModelPicker({ provider, model }: { provider: ProviderName; model: string | null }) {
  const tr = useT();
  const models = (useApp((s) => s.providerModels[provider]) ?? []) as ModelInfo[];
  const [error, setError] = useState('');
  useEffect(() => {
    if (!appStore.getState().providerModels[provider]) void appStore.getState().loadProviderModels(provider);
  }, [provider]);
  // The active model stays choosable even when the provider's list does not name it.
  const options = model && !models.some((m) => m.id === model) ? [{ id: model, label: model } as ModelInfo, ...models] : models;
  if (!options.length) return null;
  return (
    <div className="assistant-footer" data-testid="assistant-footer">
      <label>
        <span className="muted">{tr('as_model')}</span>{' '}
        <select
          data-testid="assistant-model"
          value={model ?? ''}
          onChange={(e) => {
            setError('');
            appStore
              .getState()
              .setActiveProvider(provider, e.target.value || null)
              .catch((err) => setError(tr('as_model_failed', { error: err instanceof Error ? err.message : String(err) })));
          }}
        >
          {!model && <option value="">{PROVIDER_LABELS[provider]}</option>}
          {options.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label ?? m.id}
            </option>
          ))}
        </select>
      </label>
      {error && (
        <span className="error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}

function StreamingRow({ text, thinkingEmitted }: { text: string; thinkingEmitted: boolean }) {
  const tr = useT();
  const shown = visibleAnswer(text, thinkingEmitted);
  return (
    <div className="assistant-msg assistant streaming" data-testid="assistant-streaming" aria-live="polite">
      {shown.phase === 'thinking' && !shown.text ? (
        <span className="assistant-thinking-now">💭 {tr('as_thinking')}</span>
      ) : shown.text ? (
        <div className="assistant-stream-text">
          <Markdown text={answerMarkdown(shown.text)} />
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
  const uiLang = useApp((s) => s.uiLang);
  const open = useApp((s) => s.assistantOpen && s.assistantMode === mode);
  const draftSeq = useApp((s) => s.assistantDraftSeq);
  const provider = useApp((s) => s.activeProvider);
  const model = useApp((s) => s.activeModel);
  const keyStatus = useApp((s) => s.keyStatus);
  const videoId = useApp((s) => s.videoId);
  const [readiness, setReadiness] = useState<Readiness>('idle');
  const conv = panelConversation(mode);
  const { messages, answering, streamText, thinkingEmitted } = useSyncExternalStore(conv.subscribe, conv.get);
  const chat = conv.chat;
  const [input, setInput] = useState('');
  const [memoryLine, setMemoryLine] = useState<'indexing' | 'indexed' | null>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const faceButton = useRef<HTMLButtonElement>(null);
  const gear = useRef<HTMLButtonElement>(null);
  const [settings, setSettings] = useState(() => loadPanelSettings(browserStorage()));
  const [page, setPage] = useState<'chat' | 'settings'>('chat');
  const listening = useSyncExternalStore(onVoiceCapture, voiceCaptureActive);
  const [reaction, setReaction] = useState<Reaction | null>(null);
  const [idle, setIdle] = useState(false);
  const notification = useApp((s) => s.notification);

  // The learner block is built once, when the panel first mounts, and kept with its conversation.
  conv.learner ??= learnerContext(invoke, browserStorage()).catch(() => '');

  const label = provider === 'local' ? tr('as_local_llm') : providerModelLabel(provider, model) || PROVIDER_LABELS[provider];
  const add = useCallback((m: Omit<PanelMessage, 'id'>) => conv.add(m), [conv]);

  // Card mode starts over with every card (an answer still coming for the old one is dropped);
  // the player's conversation stays while the page lives.
  useEffect(() => conv.own(mode === 'card' ? cardKey : null), [conv, mode, cardKey]);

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
    const show = (outcome: LocalModelOutcome) => {
      if (outcome.kind === 'ready') setReadiness('ready');
      else if (outcome.kind === 'no-model') {
        setReadiness('no-model');
        add({ role: 'assistant', content: tr('model_missing_msg'), plain: true });
      } else if (outcome.kind === 'failed') {
        setReadiness('error');
        const text = String(outcome.error instanceof Error ? outcome.error.message : outcome.error);
        add({ role: 'assistant', content: text.includes('Model not found') ? tr('model_missing_msg') : `${tr('as_start_failed')}: ${text}`, plain: true });
      }
    };
    void readyLocalModel(api.llm, { live: () => live, onStarting: () => setReadiness('starting'), onOutcome: show });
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

  const ready = readiness === 'ready';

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

  // The open item goes into the panel's memory once.
  useEffect(() => {
    if (!open || mode !== 'media' || videoId == null || !settings.useVideoMemory || lastIndexedVideo === videoId) return;
    lastIndexedVideo = videoId;
    let timer: ReturnType<typeof setTimeout> | null = null;
    setMemoryLine('indexing');
    api.memory
      .memoryIndexVideo({ videoId })
      .then((result) => {
        // Without a text-embedding model every window fails and the call still succeeds.
        if (!indexSucceeded(result)) {
          setMemoryLine(null);
          console.warn('in-player auto-index failed', result);
          return;
        }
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

  // Answers a question of the learner's after `history`: a command at once, else the model.
  const respond = useCallback(
    async (text: string, history: PanelMessage[]) => {
      const command = panelCommand(text, appStore.getState().uiLang);
      if (command) {
        if (command.kind === 'clear') conv.clear();
        else add({ role: 'assistant', content: command.text, plain: true });
        inputRef.current?.focus();
        return;
      }
      const mine = conv.epoch;
      conv.set({ answering: true, streamText: '', thinkingEmitted: false });
      try {
        const learnerBlock = (await conv.learner) ?? '';
        const s = appStore.getState();
        let system = card
          ? cardSystemText(settings, learnerBlock, card)
          : mediaSystemText(settings, learnerBlock, { title: s.selectedMedia?.title ?? null, cues: s.subtitles, activeCueId: s.activeSubtitleId });
        let memory: MemoryStatus | undefined;
        let references: MemoryHit[] | undefined;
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
            references = list.length ? list : undefined;
          } catch (e) {
            memory = memoryFailure(e);
          }
        }
        const turns = [{ role: 'system', content: system }, ...history.map((m) => ({ role: m.role, content: m.content })), { role: 'user', content: text }];
        const result = await chat.run(turns, settings.maxTokens, {
          onEvent: () => conv.set({ streamText: chat.text, thinkingEmitted: chat.thinkingEmitted }),
        });
        if (mine !== conv.epoch) return;
        const split = splitThinking(result.answer, result.thinking);
        add({ role: 'assistant', content: split.answer, thinking: split.thinking, memory, references, stopped: !!result.cancelled });
      } catch (e) {
        if (mine === conv.epoch) add({ role: 'assistant', content: `⚠️ ${e instanceof Error ? e.message : String(e)}`, plain: true });
      } finally {
        conv.set({ answering: false, streamText: '' });
        setTimeout(() => inputRef.current?.focus(), 0);
      }
    },
    [conv, add, card, settings, chat],
  );

  // Read from the conversation itself, so that two quick presses never ask twice.
  const send = useCallback(
    (raw: string) => {
      const text = raw.trim();
      if (!text || conv.get().answering || !ready) return;
      const history = conv.get().messages;
      add({ role: 'user', content: text });
      setInput('');
      void respond(text, history);
    },
    [conv, ready, add, respond],
  );

  // The chat is cut back to the last question, which is asked again.
  const regenerate = useCallback(() => {
    const { messages: list, answering: busy } = conv.get();
    const again = regeneration(list);
    if (!again || busy || !ready) return;
    conv.set({ messages: list.slice(0, again.keep) });
    void respond(again.question, list.slice(0, again.keep - 1));
  }, [conv, ready, respond]);
  const regenerable = !answering && ready && regeneration(messages) !== null;

  // Escape stops a streaming answer before anything else takes the key.
  useWindowKeys(
    {
      keydown: (e) => {
        if (!open || !answering || e.key !== 'Escape') return;
        e.preventDefault();
        e.stopPropagation();
        chat.stop();
      },
    },
    { capture: true },
  );

  // Escape with nothing streaming: the settings page goes back to the chat, else the panel closes.
  // A key another part of the page took, or one inside a modal dialog, is left alone.
  useWindowKeys({
    keydown: (e) => {
      if (!open || answering || e.key !== 'Escape' || e.defaultPrevented) return;
      if (document.querySelector('.modal, [aria-modal="true"]')) return;
      e.preventDefault();
      if (page === 'settings') setPage('chat');
      else appStore.getState().closeAssistantPanel();
    },
  });

  // The settings page is left when the panel closes.
  useEffect(() => {
    if (!open) setPage('chat');
  }, [open]);

  // The focus a closed part held goes back to what opened it: the face button for the panel,
  // the settings button for the settings page.
  const was = useRef({ open, page });
  useEffect(() => {
    if (was.current.open && !open) returnFocus(faceButton.current);
    else if (was.current.page === 'settings' && page === 'chat') returnFocus(gear.current);
    was.current = { open, page };
  }, [open, page]);

  // Reactions: a hop on opening, one for each new notice of the frame, and any other module's.
  const react = useCallback((r: Reaction) => setReaction(r), []);
  useEffect(() => {
    if (open) react('hop');
  }, [open, react]);
  const lastNotice = useRef(notification?.id ?? 0);
  useEffect(() => {
    if (!notification || notification.id === lastNotice.current) return;
    lastNotice.current = notification.id;
    react(reactionForNotice(notification.kind));
  }, [notification, react]);
  useEffect(() => onFaceReaction(react), [react]);
  useEffect(() => {
    if (!reaction) return;
    const timer = setTimeout(() => setReaction(null), REACTION_MS[reaction]);
    return () => clearTimeout(timer);
  }, [reaction]);

  // Sleepy: the panel closed and no pointer or key for a while.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const wake = () => {
      setIdle(false);
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setIdle(true), SLEEPY_AFTER_MS);
    };
    wake();
    const events = ['pointermove', 'pointerdown', 'keydown'] as const;
    events.forEach((e) => window.addEventListener(e, wake, { passive: true }));
    return () => {
      if (timer) clearTimeout(timer);
      events.forEach((e) => window.removeEventListener(e, wake));
    };
  }, []);

  const base = baseFace({ listening, answering, streaming: !!streamText, open, idleMs: idle ? SLEEPY_AFTER_MS : 0 });
  const face: FaceState = reaction ?? (base === 'idle' && (readiness === 'error' || readiness === 'no-model') ? 'error' : base);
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
        <section className="assistant-panel" role="dialog" aria-label={tr('as_chat_with', { label })} data-testid="assistant-panel">
          <header className="assistant-head">
            {page === 'settings' ? (
              <button type="button" className="assistant-back" data-testid="assistant-back" onClick={() => setPage('chat')}>
                <span aria-hidden="true">←</span> {tr('as_back')}
              </button>
            ) : (
              <Face state={face} size={28} />
            )}
            <span className="assistant-status" data-testid="assistant-status" data-readiness={readiness}>
              {page === 'settings' ? tr('as_settings') : status}
            </span>
            {page === 'chat' && (
              <button
                ref={gear}
                type="button"
                className="assistant-gear"
                data-testid="assistant-settings-open"
                aria-label={tr('as_settings')}
                title={tr('as_settings')}
                onClick={() => setPage('settings')}
              >
                ⚙
              </button>
            )}
            <button type="button" className="assistant-close" aria-label={tr('as_close')} title={tr('as_close')} onClick={() => appStore.getState().closeAssistantPanel()}>
              ×
            </button>
          </header>
          {page === 'settings' ? (
            <PanelSettings
              settings={settings}
              videoId={mode === 'media' ? videoId : null}
              onSave={(next) => {
                setSettings(savePanelSettings(browserStorage(), next));
                setPage('chat');
              }}
            />
          ) : (
            <>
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
                      {panelSuggestions(card, uiLang).map((s) => (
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
                {messages.map((m, i) => (
                  <MessageRow key={m.id} m={m} onRegenerate={regenerable && i === messages.length - 1 ? regenerate : undefined} />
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
                  onKeyDown={sendOnEnter(() => send(input))}
                />
                {answering ? (
                  <button type="button" data-testid="assistant-stop" onClick={() => chat.stop()}>
                    {tr('as_stop')}
                  </button>
                ) : (
                  <button type="button" className="primary" data-testid="assistant-send" disabled={!ready || !input.trim()} onClick={() => send(input)}>
                    {tr('as_send')}
                  </button>
                )}
              </div>
              <ModelPicker provider={provider} model={model} />
            </>
          )}
        </section>
      )}
      <button
        ref={faceButton}
        type="button"
        className="assistant-button"
        data-testid="assistant-button"
        title={tr('as_chat_with', { label })}
        aria-label={tr('as_chat_with', { label })}
        aria-expanded={open}
        onClick={() => appStore.getState().toggleAssistantPanel(mode)}
      >
        <Face state={face} lively />
      </button>
    </div>
  );
}
