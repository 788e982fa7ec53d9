// Fakes of the outside world the store and services talk to.
import { vi } from 'vitest';
import type { KeyValueStorage } from '../store/storage';

export function memoryStorage(initial: Record<string, string> = {}): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  };
}

type Handler = (args: Record<string, unknown>) => unknown;

// A command table: each name answers through its handler; a handler that throws rejects with
// the thrown text, like the bridge does. Unknown names reject "Command {name} not found".
export function fakeInvoke(handlers: Record<string, Handler> = {}) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const fn = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push({ name, args });
    const h = handlers[name];
    if (!h) throw `Command ${name} not found`;
    return h(args);
  });
  return Object.assign(fn as unknown as <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>, {
    calls,
    handlers,
    called: (name: string) => calls.filter((c) => c.name === name),
  });
}

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

type BridgeHandler = (args: Record<string, unknown>) => unknown;

// Puts a fake shell bridge on the page: each command answers through its handler, a handler that
// throws rejects with the thrown text, and a name without one rejects as a command of an area not
// built yet. Answers the calls as they arrive. The answer is the list of calls, with `called(cmd)`
// and `emit(event, payload)`, which sends an event to the page's listeners as the shell would.
export function installFakeBridge(handlers: Record<string, BridgeHandler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  type Listener = (e: { event: string; id: number; payload: unknown }) => void;
  const listeners = new Map<string, Set<Listener>>();
  window.__VELLUMORA__ = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `${cmd}: not available in this build`;
      return h(args);
    },
    listen: async (event, fn) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(fn as Listener);
      return () => void listeners.get(event)?.delete(fn as Listener);
    },
  };
  const emit = (event: string, payload: unknown) => listeners.get(event)?.forEach((f) => f({ event, id: 1, payload }));
  return Object.assign(calls, { emit, called: (cmd: string) => calls.filter((c) => c.cmd === cmd) });
}
