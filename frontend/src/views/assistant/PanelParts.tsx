// The parts the panel draws: its head, the chat with its messages (each with its thinking, memory
// chip, Regenerate and Copy) and the answer streaming, the composer, and the model picker.
import { memo, useEffect, useState, type RefObject } from 'react';
import { usePlural, useT } from '../../i18n/useT';
import { appStore, useApp } from '../../store';
import { PROVIDER_LABELS, type ModelInfo, type ProviderName } from '../../store/providers';
import type { MemoryHit } from '../../api/memory';
import { MemoryFailureText } from '../../shared/assistant/memoryModel';
import { clock, snippetText, type MemoryStatus } from '../../shared/assistant/chatText';
import { panelSuggestions, type CardContext } from '../../shared/assistant/prompts';
import { visibleAnswer } from '../../shared/assistant/thinking';
import { sendOnEnter } from './composerKeys';
import type { PanelMessage } from './conversation';
import { Face } from './Face';
import { Markdown } from './Markdown';
import type { PanelActions } from './panelActions';
import type { Page, PanelEvent, Readiness } from './assistantModel';
import { answerMarkdown, COPIED_MS, memoryChipKey, type FaceState } from './rules';

type Dispatch = (e: PanelEvent) => unknown;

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
              {clock(h.startTime)}] “{snippetText(String(h.text ?? ''))}”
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
export function ModelPicker({ provider, model }: { provider: ProviderName; model: string | null }) {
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
interface HeadProps {
  page: Page;
  face: FaceState;
  status: string;
  readiness: Readiness;
  gear: RefObject<HTMLButtonElement | null>;
  dispatch: Dispatch;
}

// The settings page shows the way back where the chat shows the face.
export function PanelHead({ page, face, status, readiness, gear, dispatch }: HeadProps) {
  const tr = useT();
  return (
    <header className="assistant-head">
      {page === 'settings' ? (
        <button type="button" className="assistant-back" data-testid="assistant-back" onClick={() => dispatch({ type: 'back' })}>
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
          onClick={() => dispatch({ type: 'openSettings' })}
        >
          ⚙
        </button>
      )}
      <button type="button" className="assistant-close" aria-label={tr('as_close')} title={tr('as_close')} onClick={() => appStore.getState().closeAssistantPanel()}>
        ×
      </button>
    </header>
  );
}

export function MemoryLine({ line }: { line: 'indexing' | 'indexed' }) {
  const tr = useT();
  return (
    <div className="assistant-memory-line" role="status" data-testid="assistant-memory-line">
      {line === 'indexing' ? tr('as_remembering') : tr('as_remembered')}
    </div>
  );
}

function EmptyChat({ card, actions }: { card: CardContext | null; actions: PanelActions }) {
  const tr = useT();
  const uiLang = useApp((s) => s.uiLang);
  return (
    <div className="assistant-empty" data-testid="assistant-empty">
      <p>{card ? tr('as_empty_card') : tr('as_empty_media')}</p>
      <div className="assistant-suggestions">
        {panelSuggestions(card, uiLang).map((s) => (
          <button type="button" key={s} data-testid="assistant-suggestion" onClick={() => actions.chooseSuggestion(s)}>
            {s}
          </button>
        ))}
      </div>
    </div>
  );
}

interface ListProps {
  listRef: RefObject<HTMLDivElement | null>;
  messages: PanelMessage[];
  answering: boolean;
  streamText: string;
  thinkingEmitted: boolean;
  card: CardContext | null;
  // The last answer may be asked again.
  regenerable: boolean;
  actions: PanelActions;
}

export function ChatList({ listRef, messages, answering, streamText, thinkingEmitted, card, regenerable, actions }: ListProps) {
  return (
    <div className="assistant-list" ref={listRef} data-testid="assistant-list">
      {messages.length === 0 && !answering && <EmptyChat card={card} actions={actions} />}
      {messages.map((m, i) => (
        <MessageRow key={m.id} m={m} onRegenerate={regenerable && i === messages.length - 1 ? actions.regenerate : undefined} />
      ))}
      {answering && <StreamingRow text={streamText} thinkingEmitted={thinkingEmitted} />}
    </div>
  );
}

interface ComposerProps {
  inputRef: RefObject<HTMLTextAreaElement | null>;
  input: string;
  ready: boolean;
  answering: boolean;
  placeholder: string;
  dispatch: Dispatch;
  actions: PanelActions;
}

// While an answer streams, Stop takes the place of Send.
export function Composer({ inputRef, input, ready, answering, placeholder, dispatch, actions }: ComposerProps) {
  const tr = useT();
  return (
    <div className="assistant-composer">
      <textarea
        ref={inputRef}
        data-testid="assistant-input"
        rows={2}
        value={input}
        disabled={!ready}
        placeholder={placeholder}
        onChange={(e) => dispatch({ type: 'type', text: e.target.value })}
        onKeyDown={sendOnEnter(actions.send)}
      />
      {answering ? (
        <button type="button" data-testid="assistant-stop" onClick={actions.stop}>
          {tr('as_stop')}
        </button>
      ) : (
        <button type="button" className="primary" data-testid="assistant-send" disabled={!ready || !input.trim()} onClick={actions.send}>
          {tr('as_send')}
        </button>
      )}
    </div>
  );
}
