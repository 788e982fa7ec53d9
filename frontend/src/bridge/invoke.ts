// The page's one road to the back end: the shell injects `window.__VELLUMORA__` at document
// start; a command answers one JSON value or rejects with its error text.

export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => Promise<void> | void>;
  unlisten?(event: string, eventId: number): Promise<void>;
}

declare global {
  interface Window {
    __VELLUMORA__?: ShellBridge;
    __VELLUMORA_MEDIA__?: string;
    __VELLUMORA_ACCOUNT__?: { url?: string; key?: string };
  }
}

// What a client sends its commands through: the bridge's `invoke` in the page, a fake in tests.
export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export class BridgeMissingError extends Error {
  constructor() {
    super('the desktop shell is not available');
    this.name = 'BridgeMissingError';
  }
}

export function bridge(): ShellBridge {
  const b = typeof window !== 'undefined' ? window.__VELLUMORA__ : undefined;
  if (!b) throw new BridgeMissingError();
  return b;
}

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && !!window.__VELLUMORA__;
}

// The rejection is always a text: the bridge rejects with the frame's error text, and anything
// else (a thrown Error, a missing bridge) is turned into its message.
function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let b: ShellBridge;
  try {
    b = bridge();
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await b.invoke(name, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}
