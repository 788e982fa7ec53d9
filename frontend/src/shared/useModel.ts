// A view's state as one record that only a pure reducer changes. `dispatch` applies an event at
// once and answers the new record; `latest` reads the record as it is now. So a handler kept from
// an earlier render (a key listener, the callback of a promise, a loader made once) acts on the
// current state, never on the one of the render that made it. An event the reducer answers with
// the same record draws nothing again. The reducer is the one of the first render. `handle` holds
// `dispatch` and `latest` as one object that stays the same for the view's whole life, so actions
// and hooks made once from it need no memo of their own.
import { useRef, useSyncExternalStore } from 'react';

// What actions and hooks are given of a view's model: the same object on every render.
export interface ModelHandle<S, E> {
  dispatch(event: E): S;
  latest(): S;
}

export interface Model<S, E> extends ModelHandle<S, E> {
  state: S;
  handle: ModelHandle<S, E>;
}

interface Holder<S, E> {
  handle: ModelHandle<S, E>;
  subscribe(listener: () => void): () => void;
}

function holder<S, E>(reduce: (state: S, event: E) => S, initial: S): Holder<S, E> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    handle: {
      dispatch(event) {
        const next = reduce(state, event);
        if (next !== state) {
          state = next;
          for (const l of listeners) l();
        }
        return next;
      },
      latest: () => state,
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useModel<S, E>(reduce: (state: S, event: E) => S, init: () => S): Model<S, E> {
  const ref = useRef<Holder<S, E> | null>(null);
  if (ref.current === null) ref.current = holder(reduce, init());
  const { handle, subscribe } = ref.current;
  const state = useSyncExternalStore(subscribe, handle.latest);
  return { state, dispatch: handle.dispatch, latest: handle.latest, handle };
}
