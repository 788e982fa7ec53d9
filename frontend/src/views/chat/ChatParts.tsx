// The parts the chat view draws: the thread of messages (virtualised when long), the tabs, the
// turn under way with its steps and approval cards, the tool switches, the attached document and
// the composer.
import { memo, useEffect, useRef } from 'react';
import type { RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useT } from '../../i18n/useT';
import { attachedFileOf, type AttachedFile, type MemoryStatus } from '../../shared/assistant/chatText';
import { MemoryFailureText } from '../../shared/assistant/memoryModel';
import type { ChatMessage } from '../../store/conversations';
import { Markdown, sendOnEnter } from '../assistant';
import type { ChatActions, ChatModel } from './chatActions';
import { composerView, type ChatState, type ChatTab } from './chatModel';
import type { ChatSettings } from './chatSettings';
import { holdKeyLabel, type useHoldToTalk } from './holdToTalk';
import { ApprovalCard, FoldedSteps, LiveSteps } from './ToolSteps';

type Dispatch = ChatModel['dispatch'];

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

export function Thread({ messages, tail }: { messages: ChatMessage[]; tail: React.ReactNode }) {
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

const TAB_KEYS: Record<ChatTab, string> = { chat: 'ch_written', voice: 'ch_voice', settings: 'ch_settings' };

export function ChatTabs({ tab, dispatch }: { tab: ChatTab; dispatch: Dispatch }) {
  const tr = useT();
  return (
    <div className="chat-tabs" role="tablist">
      {(['chat', 'voice', 'settings'] as const).map((t) => (
        <button key={t} type="button" role="tab" aria-selected={tab === t} data-testid={`chat-tab-${t}`} onClick={() => dispatch({ type: 'chooseTab', tab: t })}>
          {tr(TAB_KEYS[t])}
        </button>
      ))}
    </div>
  );
}

// The turn under way: the agent's steps, the calls waiting for the learner, and the waiting dots.
export function TurnTail({ state, actions }: { state: Pick<ChatState, 'steps' | 'approvals' | 'connectorNames'>; actions: ChatActions }) {
  const tr = useT();
  return (
    <div className="chat-live">
      <LiveSteps steps={state.steps} waiting={state.approvals.length > 0} />
      {state.approvals.map((a) => (
        <ApprovalCard key={a.callId} approval={a} connectorNames={state.connectorNames} onDecide={(ok, remember) => void actions.decide(a, ok, remember)} />
      ))}
      <span className="assistant-dots" data-testid="chat-waiting" aria-label={tr('as_thinking')}>
        <i />
        <i />
        <i />
      </span>
    </div>
  );
}

const TOOLS: { testId: string; label: string; setting: 'useMemory' | 'useOrchestrate' | 'useWeb' | 'personalize' }[] = [
  { testId: 'chat-tool-memory', label: 'ch_tool_memory', setting: 'useMemory' },
  { testId: 'chat-tool-agent', label: 'ch_tool_agent', setting: 'useOrchestrate' },
  { testId: 'chat-tool-web', label: 'ch_tool_web', setting: 'useWeb' },
  { testId: 'chat-personalize', label: 'ch_personalize', setting: 'personalize' },
];

export function ChatTools({ settings, actions }: { settings: ChatSettings; actions: ChatActions }) {
  const tr = useT();
  return (
    <div className="chat-tools" role="group">
      {TOOLS.map((t) => (
        <label key={t.testId}>
          <input type="checkbox" data-testid={t.testId} checked={settings[t.setting]} onChange={(e) => actions.changeSettings({ [t.setting]: e.target.checked })} /> {tr(t.label)}
        </label>
      ))}
    </div>
  );
}

export function AttachedChip({ file, dispatch }: { file: AttachedFile; dispatch: Dispatch }) {
  const tr = useT();
  return (
    <div className="chat-attached" data-testid="chat-attached">
      <span className="chat-attachment" title={file.path}>
        📎 {file.name}
      </span>
      <button type="button" data-testid="chat-attached-remove" aria-label={tr('ch_attach_remove', { name: file.name })} onClick={() => dispatch({ type: 'removeFile' })}>
        ×
      </button>
    </div>
  );
}

interface ComposerProps {
  state: Pick<ChatState, 'readiness' | 'busy' | 'input' | 'attached'>;
  talk: ReturnType<typeof useHoldToTalk>;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  dispatch: Dispatch;
  actions: ChatActions;
}

export function Composer({ state, talk, inputRef, dispatch, actions }: ComposerProps) {
  const tr = useT();
  const { placeholder, ready, attachable, sendable } = composerView(state);
  return (
    <div className="chat-composer">
      <button type="button" className="chat-attach" data-testid="chat-attach" aria-label={tr('ch_attach')} title={tr('ch_attach')} disabled={!attachable} onClick={() => void actions.attach()}>
        📎
      </button>
      <textarea
        ref={inputRef}
        data-testid="chat-input"
        rows={3}
        value={state.input}
        disabled={!ready}
        placeholder={tr(placeholder)}
        onChange={(e) => dispatch({ type: 'typeMessage', text: e.target.value })}
        onKeyDown={(e) => {
          if (!talk.onKeyDown(e)) sendOnEnter(() => void actions.send())(e);
        }}
        onKeyUp={talk.onKeyUp}
      />
      <button type="button" data-testid="chat-hold-talk" aria-pressed={talk.recording} disabled={!ready || talk.transcribing} title={tr('ch_hold_talk_tip', { key: holdKeyLabel() })} {...talk.button}>
        {talk.recording ? tr('ch_release_talk') : talk.transcribing ? tr('ch_transcribing') : tr('ch_hold_talk')}
      </button>
      <button type="button" className="primary" data-testid="chat-send" disabled={!sendable} onClick={() => void actions.send()}>
        {tr('ch_send')}
      </button>
    </div>
  );
}
