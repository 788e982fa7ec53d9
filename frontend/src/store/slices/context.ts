// What every slice of the store is made with: the store's own set and get, and the outside world
// (the back end's clients, storage, clock, console) that `createAppStore` was given.
import type { Api } from '../../api';
import type { Invoke } from '../../bridge/invoke';
import type { AppState } from '../appStore';
import type { KeyValueStorage } from '../storage';

export type { Invoke } from '../../bridge/invoke';
// The whole state, for the slices that read or patch another slice's fields.
export type { AppState } from '../appStore';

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
  // The back end's clients over the store's invoke.
  api: Api;
  storage: KeyValueStorage;
  now: () => number;
  log: (...args: unknown[]) => void;
}

// A slice creator runs once per store; counters it keeps in its closure live as long as the store.
export type SliceCreator<S> = (ctx: SliceContext) => S;
