import { expect, it } from 'vitest';
import { createAppStore } from './appStore';
import { createSpeakerCache } from './speakerCache';
import { fakeInvoke, memoryStorage } from '../test/fakes';
import { speakerRecord } from '../test/records';

it('fetches the speaker list once for concurrent callers and follows the store afterwards', async () => {
  const invoke = fakeInvoke({ list_speakers: () => [speakerRecord({ id: 's1', name: 'Ann' })] });
  const store = createAppStore({ invoke, storage: memoryStorage() });
  const cache = createSpeakerCache(invoke, store);
  const [a, b] = await Promise.all([cache.load(), cache.load()]);
  expect(a).toBe(b);
  expect(invoke.called('list_speakers')).toHaveLength(1);
  store.getState().addSpeaker(speakerRecord({ id: 's2', name: 'Bob' }));
  expect((await cache.load()).map((s) => s.name)).toEqual(['Bob', 'Ann']);
  await cache.reload();
  expect(invoke.called('list_speakers')).toHaveLength(2);
});
