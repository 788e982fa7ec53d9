// What every slice of the store is made with: the store's own set and get, and the outside world
// (commands, storage, clock, console) that `createAppStore` was given.
import type { AppState } from '../appStore';
import type { KeyValueStorage } from '../storage';

export type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export interface StoreDeps {
  invoke: Invoke;
  storage: KeyValueStorage;
  now?: () => number;
  log?: (...args: unknown[]) => void;
}

export interface SliceContext {
  // Shallow merge into the whole state: a slice may change fields of other slices (closing the
  // media empties the cues and the waveform).
  set: (patch: Partial<AppState>) => void;
  get: () => AppState;
  invoke: Invoke;
  storage: KeyValueStorage;
  now: () => number;
  log: (...args: unknown[]) => void;
}

// A slice creator runs once per store; counters it keeps in its closure live as long as the store.
export type SliceCreator<S> = (ctx: SliceContext) => S;
