import type { AppStore, Invoke } from './appStore';
import type { Speaker } from './types';
import { apiOf } from '../api';

// The speaker library, fetched once and shared by concurrent callers. It follows the store's
// `speakerDb` after the first load; `reload` forgets it and fetches again.
export function createSpeakerCache(invoke: Invoke, store: AppStore) {
  let pending: Promise<Speaker[]> | null = null;
  let cached: Speaker[] | null = null;
  store.subscribe((s, prev) => {
    if (cached && s.speakerDb !== prev.speakerDb) cached = s.speakerDb;
  });
  const load = (): Promise<Speaker[]> => {
    if (cached) return Promise.resolve(cached);
    if (!pending) {
      pending = apiOf(invoke).speakers.listSpeakers().then(
        (list) => {
          cached = Array.isArray(list) ? list : [];
          pending = null;
          store.getState().setSpeakerDb(cached);
          return cached;
        },
        (e) => {
          pending = null;
          throw e;
        },
      );
    }
    return pending;
  };
  return {
    load,
    reload: () => {
      cached = null;
      pending = null;
      return load();
    },
  };
}
