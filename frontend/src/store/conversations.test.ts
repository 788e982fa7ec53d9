import { afterEach, describe, expect, it, vi } from 'vitest';
import { createConversationStore, messageFromRow, packExtra, PAGE_SIZE } from './conversations';
import { deferred, fakeInvoke, memoryStorage } from '../test/fakes';

const row = (id: string, updatedAt: number, pinned = false) => ({ id, title: id, updatedAt, createdAt: 1, pinned });

function setup(handlers: Parameters<typeof fakeInvoke>[0] = {}, stored: Record<string, string> = {}) {
  const invoke = fakeInvoke({ convo_upsert: () => null, convo_delete: () => null, ...handlers });
  const notify = vi.fn();
  let n = 0;
  const c = createConversationStore({ invoke, storage: memoryStorage(stored), notify, now: () => 1000, newId: () => `new${++n}`, log: vi.fn() });
  return { c, invoke, notify, s: () => c.store.getState() };
}

afterEach(() => vi.useRealTimers());

describe('conversation list', () => {
  it('moves the old local list to the back end once, then loads the first page in order', async () => {
    const legacy = JSON.stringify([{ id: 'old1', title: 'Old', messages: [{ id: 'm', role: 'user', content: 'hi', timestamp: 5, thinking: 'x' }] }]);
    const page = [row('a', 10), row('p', 1, true), row('b', 10), ...Array.from({ length: PAGE_SIZE - 3 }, (_, i) => row(`z${i}`, 0))];
    const { c, invoke, s } = setup({ convo_list_page: () => page }, { ai_chat_conversations_v1: legacy });
    await c.hydrate();
    expect(invoke.called('convo_upsert')[0].args).toMatchObject({ id: 'old1', messages: [['m', 'user', 'hi', 5, null, '{"thinking":"x"}']] });
    expect(s().conversations.slice(0, 3).map((x) => x.id)).toEqual(['p', 'b', 'a']);
    expect(s()).toMatchObject({ hasMore: true, activeConvoId: 'p' });
    await c.hydrate();
    await c.hydrate(true);
    expect(invoke.called('convo_upsert')).toHaveLength(1);
    expect(invoke.called('convo_list_page')).toHaveLength(2);
  });

  it('keeps a conversation made while the first page was read, and it stays the open one', async () => {
    const page = deferred<unknown>();
    const { c, s } = setup({ convo_list_page: () => page.promise }, { ai_chat_convos_migrated_v1: '1' });
    const hydrated = c.hydrate();
    const made = await c.createConversation();
    page.resolve([row('a', 3)]);
    await hydrated;
    expect(s().conversations.map((x) => x.id).sort()).toEqual(['a', made]);
    expect(s().activeConvoId).toBe(made);
  });

  it('restores the hydrated flag when loading fails', async () => {
    const { c, s } = setup({ convo_list_page: () => { throw 'db closed'; } }, { ai_chat_convos_migrated_v1: '1' });
    await expect(c.hydrate()).rejects.toBe('db closed');
    expect(s().hydrated).toBe(false);
  });

  it('undoes a deferred deletion and brings the active conversation back', async () => {
    vi.useFakeTimers();
    const { c, invoke, s } = setup({ convo_list_page: () => [row('a', 3), row('b', 2), row('c', 1)] }, { ai_chat_convos_migrated_v1: '1' });
    await c.hydrate();
    c.beginDeferredDelete(['a']);
    expect(s()).toMatchObject({ activeConvoId: 'b' });
    c.beginDeferredDelete(['c']);
    c.undoPendingDelete();
    expect(s().conversations.map((x) => x.id)).toEqual(['a', 'b', 'c']);
    expect(s().activeConvoId).toBe('a');
    await vi.advanceTimersByTimeAsync(6000);
    expect(invoke.called('convo_delete')).toHaveLength(0);
  });

  it('commits after 5 s and puts back what the back end refused, with one notice', async () => {
    vi.useFakeTimers();
    const { c, notify, s } = setup(
      { convo_list_page: () => [row('a', 3), row('b', 2)], convo_delete: (a) => { if (a.id === 'b') throw 'locked'; return null; } },
      { ai_chat_convos_migrated_v1: '1' },
    );
    await c.hydrate();
    c.beginDeferredDelete(['a', 'b']);
    await vi.advanceTimersByTimeAsync(4999);
    expect(notify).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(s().conversations.map((x) => x.id)).toEqual(['b']);
    expect(notify).toHaveBeenCalledWith('Conversation not deleted — it is back in the list (b: locked)');
  });

  it('packs optional message fields into one text and never lets them override the base', () => {
    expect(packExtra({ id: '1', role: 'user', content: 'c', timestamp: 1 })).toBeNull();
    expect(messageFromRow(['1', 'assistant', 'hello', 7, null, '{"content":"evil","toolBadge":"web"}'])).toEqual({
      id: '1', role: 'assistant', content: 'hello', timestamp: 7, toolBadge: 'web',
    });
  });
});
