// One streamed chat at a time per owner (the panel, the AI chat view): the answer arrives as
// "llm-stream-{requestId}" events, matched by request id so several owners can stream at once.
import { apiOf, type Invoke } from '../../api';
import { newId } from './chatText';
import type { Turn } from './tokens';

export interface ToolCall {
  tool: string;
  input: unknown;
  output: unknown;
  ok: boolean;
}

export type StreamEvent =
  | { type: 'chunk'; delta: string }
  | { type: 'meta'; thinking: boolean }
  | ({ type: 'tool' } & ToolCall)
  | { type: 'done' | 'cancelled'; answer?: string; thinking?: string }
  | { type: 'error'; message?: string };

export interface StreamResult {
  answer: string;
  thinking?: string;
  toolLog?: ToolCall[];
  cancelled?: boolean;
}

export interface StreamOptions {
  libraryTools?: boolean;
  args?: Record<string, unknown>;
  onEvent?: (e: StreamEvent) => void;
}

type Listen = (event: string, handler: (e: { payload: unknown }) => void) => Promise<() => void>;

export class StreamingChat {
  streamingId: string | null = null;
  text = '';
  thinkingEmitted = false;

  constructor(
    private readonly invoke: Invoke,
    private readonly listen: Listen,
  ) {}

  async run(messages: Turn[], maxTokens: number, options: StreamOptions = {}): Promise<StreamResult> {
    const id = newId();
    this.streamingId = id;
    this.text = '';
    this.thinkingEmitted = false;
    const toolLog: ToolCall[] = [];
    let settle!: { resolve: (r: StreamResult) => void; reject: (e: unknown) => void };
    const ended = new Promise<StreamResult>((resolve, reject) => (settle = { resolve, reject }));
    let finished = false;
    const finish = (f: () => void) => {
      if (finished) return;
      finished = true;
      f();
    };
    const unlisten = await this.listen(`llm-stream-${id}`, (e) => {
      const ev = (e.payload ?? {}) as StreamEvent;
      if (finished) return;
      if (ev.type === 'chunk') this.text += typeof ev.delta === 'string' ? ev.delta : '';
      else if (ev.type === 'meta') this.thinkingEmitted = !!ev.thinking;
      else if (ev.type === 'tool') toolLog.push({ tool: String(ev.tool ?? ''), input: ev.input, output: ev.output, ok: !!ev.ok });
      else if (ev.type === 'done' || ev.type === 'cancelled') {
        const answer = typeof ev.answer === 'string' && ev.answer ? ev.answer : this.text;
        const result: StreamResult = { answer };
        if (typeof ev.thinking === 'string' && ev.thinking) result.thinking = ev.thinking;
        if (toolLog.length) result.toolLog = [...toolLog];
        if (ev.type === 'cancelled') result.cancelled = true;
        finish(() => settle.resolve(result));
      } else if (ev.type === 'error') finish(() => settle.reject(new Error(ev.message || 'Stream error')));
      // After the text is taken in, so the owner reads what it now holds.
      options.onEvent?.(ev);
    });
    const call = apiOf(this.invoke).llm.llmChatStream({ requestId: id, messages, maxTokens, libraryTools: !!options.libraryTools, ...options.args });
    call.catch((e) => finish(() => settle.reject(e)));
    try {
      return await ended;
    } finally {
      unlisten();
      if (this.streamingId === id) {
        this.streamingId = null;
        this.text = '';
        this.thinkingEmitted = false;
      }
    }
  }

  stop(): void {
    const id = this.streamingId;
    // The stream ends with its own event whether or not the cancel arrives.
    if (id) void apiOf(this.invoke).llm.llmCancelStream({ requestId: id }).catch(() => undefined);
  }
}
