// Named events from the back end, plus the page's own events ("shortcut-overlay:open",
// "onboarding:replay") that never leave the page.
import { bridge, invoke, type BridgeEvent } from './invoke';

export type UnlistenFn = () => void;
export type EventHandler<T> = (e: BridgeEvent<T>) => void;

// Subscribes through "plugin:event|listen" (target "Any"); the answer ends the subscription.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const stop = await bridge().listen(event, handler as EventHandler<unknown>);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    // The listener is gone either way; a failed unlisten leaves nothing to do.
    Promise.resolve(stop()).catch(() => {});
  };
}

export async function once<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  let stop: UnlistenFn | null = null;
  let fired = false;
  stop = await listen<T>(event, (e) => {
    if (fired) return;
    fired = true;
    stop?.();
    handler(e);
  });
  if (fired) stop();
  return stop;
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: target }, event, payload });
}

// The page event that shows the onboarding tour again; it never leaves the page.
export const TOUR_REPLAY_EVENT = 'onboarding:replay';

type PageHandler = (payload: unknown) => void;
const pageListeners = new Map<string, Set<PageHandler>>();

export function onPageEvent(event: string, handler: PageHandler): UnlistenFn {
  let set = pageListeners.get(event);
  if (!set) pageListeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set!.delete(handler);
}

export function emitPageEvent(event: string, payload?: unknown): void {
  for (const h of [...(pageListeners.get(event) ?? [])]) {
    try {
      h(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

// A subscription owned by a component or the frame: when the owner goes away before `listen`
// has answered, the late subscription is released at once.
export function subscribe<T = unknown>(event: string, handler: EventHandler<T>, onError?: (e: unknown) => void): UnlistenFn {
  let stop: UnlistenFn | null = null;
  let cancelled = false;
  listen<T>(event, handler).then(
    (s) => {
      if (cancelled) s();
      else stop = s;
    },
    (e) => onError?.(e),
  );
  return () => {
    cancelled = true;
    stop?.();
  };
}
