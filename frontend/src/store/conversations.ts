// The assistant chat's conversation list: pages of conversations from the back end, newest
// first with pinned ones on top, and deletion that waits 5 s so it can be undone.
import { createStore } from 'zustand/vanilla';
import type { Invoke } from './appStore';
import type { KeyValueStorage } from './storage';
import { t } from '../i18n/t';
import type { UiLang } from '../i18n/languages';
import { apiOf } from '../api';
import type { ConversationSummary } from './records';

export const PAGE_SIZE = 20;
export const DELETE_DELAY_MS = 5000;
export const DEFAULT_TITLE = 'New chat';

const EXTRA_FIELDS = [
  'llmContent', 'thinking', 'toolBadge', 'attachedFile', 'attachedFiles', 'toolLog', 'memoryStatus', 'modelLabel', 'turnTools',
] as const;

export interface ChatMessage {
  id: string;
  role: string;
  content: string;
  timestamp: number;
  marker?: string | null;
  [k: string]: unknown;
}

// A stored conversation's summary as the client answers it, with its messages once loaded.
export interface Conversation extends ConversationSummary {
  messages: ChatMessage[];
  loaded: boolean;
}

// The optional fields of a message travel as one JSON text, null when none is set.
export function packExtra(m: ChatMessage): string | null {
  const extra: Record<string, unknown> = {};
  for (const k of EXTRA_FIELDS) if (m[k] !== undefined) extra[k] = m[k];
  return Object.keys(extra).length > 0 ? JSON.stringify(extra) : null;
}

// A stored row [id, role, content, timestamp, marker, extra]; extra fields never override the
// base ones.
export function messageFromRow(row: unknown[]): ChatMessage {
  const [id, role, content, timestamp, marker, extra] = row;
  let parsed: Record<string, unknown> = {};
  if (typeof extra === 'string') {
    try {
      const v = JSON.parse(extra);
      if (v && typeof v === 'object' && !Array.isArray(v)) parsed = v;
    } catch {
      /* unreadable extras are dropped */
    }
  }
  const base: ChatMessage = { id: String(id), role: String(role), content: String(content ?? ''), timestamp: Number(timestamp) };
  if (marker != null) base.marker = String(marker);
  return { ...parsed, ...base };
}

export function compareConversations(a: Conversation, b: Conversation): number {
  if (a.pinned !== b.pinned) return a.pinned ? -1 : 1;
  if (a.updatedAt !== b.updatedAt) return b.updatedAt - a.updatedAt;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

const sorted = (list: Conversation[]) => [...list].sort(compareConversations);

interface Cursor {
  pinned: boolean;
  updatedAt: number;
  id: string;
}

interface PendingDelete {
  ids: string[];
  removed: Conversation[];
  previousActive: string | null;
  autoActive: string | null;
  timer: ReturnType<typeof setTimeout>;
}

export interface ConversationState {
  conversations: Conversation[];
  activeConvoId: string | null;
  cursor: Cursor | null;
  hasMore: boolean;
  hydrated: boolean;
  loadingPage: boolean;
  pendingDelete: PendingDelete | null;
}

function rowToConversation(r: Record<string, unknown>): Conversation {
  return {
    id: String(r.id),
    title: typeof r.title === 'string' ? r.title : DEFAULT_TITLE,
    messages: [],
    createdAt: Number(r.createdAt ?? 0),
    updatedAt: Number(r.updatedAt ?? 0),
    pinned: !!r.pinned,
    summary: typeof r.summary === 'string' ? r.summary : null,
    messageCount: Number(r.messageCount ?? 0),
    lastRole: typeof r.lastRole === 'string' ? r.lastRole : null,
    lastContent: typeof r.lastContent === 'string' ? r.lastContent : null,
    loaded: false,
  };
}

function rowsOf(answer: unknown): Record<string, unknown>[] {
  const list = Array.isArray(answer) ? answer : (answer as { rows?: unknown[] } | null)?.rows;
  return Array.isArray(list) ? (list.filter((r) => r && typeof r === 'object') as Record<string, unknown>[]) : [];
}

// The list as the first page of the back end gives it, without those being deleted, with the
// messages already read kept. A conversation made while the page was read (New chat at once)
// may not be in it yet: it stays, or the open conversation would be one the list no longer has.
function firstPageList(page: Record<string, unknown>[], current: Conversation[], listedBefore: Set<string>, pending: Set<string>): Conversation[] {
  const known = new Map(current.map((c) => [c.id, c]));
  const paged = new Set(page.map((r) => String(r.id)));
  const madeMeanwhile = current.filter((c) => !listedBefore.has(c.id) && !paged.has(c.id) && !pending.has(c.id));
  const read = page
    .map(rowToConversation)
    .filter((c) => !pending.has(c.id))
    .map((c) => {
      const held = known.get(c.id);
      return held?.loaded ? { ...c, messages: held.messages, loaded: true } : c;
    });
  return sorted([...madeMeanwhile, ...read]);
}

export interface ConversationDeps {
  invoke: Invoke;
  storage: KeyValueStorage;
  notify: (message: string, kind?: 'error' | 'info') => void;
  lang?: () => UiLang;
  now?: () => number;
  newId?: () => string;
  log?: (...a: unknown[]) => void;
}

export function createConversationStore(deps: ConversationDeps) {
  const { invoke, storage } = deps;
  const api = apiOf(invoke);
  const now = deps.now ?? Date.now;
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const log = deps.log ?? ((...a: unknown[]) => console.warn(...a));
  const lang = deps.lang ?? (() => 'en' as UiLang);
  const store = createStore<ConversationState>()(() => ({
    conversations: [],
    activeConvoId: null,
    cursor: null,
    hasMore: true,
    hydrated: false,
    loadingPage: false,
    pendingDelete: null,
  }));
  const get = store.getState;
  const set = store.setState;

  const save = (c: Conversation) =>
    api.llm.convoUpsert({
      id: c.id,
      title: c.title,
      createdAt: c.createdAt,
      updatedAt: c.updatedAt,
      pinned: c.pinned,
      summary: c.summary,
      // Each message goes as the six-element row the back end keeps; an object is refused.
      messages: c.messages.map((m) => [m.id, m.role, m.content, m.timestamp, m.marker ?? null, packExtra(m)]),
    });

  const pendingIds = () => new Set(get().pendingDelete?.ids ?? []);
  const cursorOf = (list: Conversation[]): Cursor | null => {
    const last = list[list.length - 1];
    return last ? { pinned: last.pinned, updatedAt: last.updatedAt, id: last.id } : null;
  };

  async function migrateLegacy(): Promise<void> {
    if (storage.getItem('ai_chat_convos_migrated_v1') != null) return;
    let legacy: unknown;
    try {
      legacy = JSON.parse(storage.getItem('ai_chat_conversations_v1') ?? '[]');
    } catch {
      legacy = [];
    }
    for (const raw of Array.isArray(legacy) ? legacy : []) {
      if (!raw || typeof raw !== 'object' || raw.id == null) continue;
      await save({
        ...rowToConversation(raw),
        messages: Array.isArray(raw.messages) ? raw.messages : [],
        createdAt: Number(raw.createdAt ?? now()),
        updatedAt: Number(raw.updatedAt ?? now()),
      });
    }
    storage.setItem('ai_chat_convos_migrated_v1', '1');
  }

  async function hydrate(force = false): Promise<void> {
    const was = get().hydrated;
    if (was && !force) return;
    set({ hydrated: true });
    const listedBefore = new Set(get().conversations.map((c) => c.id));
    try {
      await migrateLegacy();
      const page = rowsOf(await api.llm.convoListPage({ cursor: null, limit: PAGE_SIZE }));
      const list = firstPageList(page, get().conversations, listedBefore, pendingIds());
      set({
        conversations: list,
        hasMore: page.length === PAGE_SIZE,
        cursor: cursorOf(list),
        activeConvoId: get().activeConvoId ?? list[0]?.id ?? null,
      });
    } catch (e) {
      set({ hydrated: was });
      throw e;
    }
  }

  async function loadNextPage(): Promise<void> {
    const s = get();
    if (s.loadingPage || !s.hasMore || !s.cursor) return;
    set({ loadingPage: true });
    try {
      const page = rowsOf(await api.llm.convoListPage({ cursor: s.cursor, limit: PAGE_SIZE }));
      const have = new Set(get().conversations.map((c) => c.id));
      const pending = pendingIds();
      const fresh = page.map(rowToConversation).filter((c) => !have.has(c.id) && !pending.has(c.id));
      const list = sorted([...get().conversations, ...fresh]);
      set({ conversations: list, hasMore: page.length === PAGE_SIZE, cursor: cursorOf(list) });
    } finally {
      set({ loadingPage: false });
    }
  }

  async function loadMessages(id: string): Promise<ChatMessage[]> {
    const rows = await api.llm.convoGetMessages({ convId: id });
    const messages = (Array.isArray(rows) ? rows : []).map(messageFromRow);
    set({ conversations: get().conversations.map((c) => (c.id === id ? { ...c, messages, loaded: true } : c)) });
    return messages;
  }

  async function createConversation(): Promise<string> {
    const at = now();
    const c: Conversation = {
      id: newId(),
      title: DEFAULT_TITLE,
      messages: [],
      createdAt: at,
      updatedAt: at,
      pinned: false,
      summary: null,
      messageCount: 0,
      lastRole: null,
      lastContent: null,
      loaded: true,
    };
    set({ conversations: [c, ...get().conversations], activeConvoId: c.id });
    await save(c);
    return c.id;
  }

  async function updateConversation(id: string, change: Partial<Conversation>): Promise<void> {
    const current = get().conversations.find((c) => c.id === id);
    if (!current) {
      log(`[conversations] updateConversation: no conversation with id ${id}; update dropped`);
      return;
    }
    const next = { ...current, ...change, id };
    set({ conversations: sorted(get().conversations.map((c) => (c.id === id ? next : c))) });
    await save(next);
  }

  async function commitPendingDelete(): Promise<void> {
    const p = get().pendingDelete;
    if (!p) return;
    clearTimeout(p.timer);
    set({ pendingDelete: null });
    const failed: { c: Conversation; error: string }[] = [];
    for (const c of p.removed) {
      try {
        await api.llm.convoDelete({ id: c.id });
      } catch (e) {
        failed.push({ c, error: String(e) });
      }
    }
    if (failed.length === 0) return;
    set({ conversations: sorted([...get().conversations, ...failed.map((f) => f.c)]) });
    deps.notify(t(lang(), 'convo_delete_failed', { error: failed.map((f) => `${f.c.id}: ${f.error}`).join('; ') }));
  }

  function beginDeferredDelete(ids: string[]): void {
    const gone = new Set(ids);
    const s = get();
    const removed = s.conversations.filter((c) => gone.has(c.id));
    const remaining = s.conversations.filter((c) => !gone.has(c.id));
    const prev = s.pendingDelete;
    if (prev) clearTimeout(prev.timer);
    let active = s.activeConvoId;
    let previousActive = prev?.previousActive ?? null;
    let autoActive = prev?.autoActive ?? null;
    if (active && gone.has(active)) {
      previousActive = previousActive ?? active;
      active = remaining[0]?.id ?? null;
      autoActive = active;
    }
    const timer = setTimeout(() => void commitPendingDelete(), DELETE_DELAY_MS);
    set({
      conversations: remaining,
      activeConvoId: active,
      pendingDelete: {
        ids: [...(prev?.ids ?? []), ...removed.map((c) => c.id)],
        removed: [...(prev?.removed ?? []), ...removed],
        previousActive,
        autoActive,
        timer,
      },
    });
  }

  function undoPendingDelete(): void {
    const p = get().pendingDelete;
    if (!p) return;
    clearTimeout(p.timer);
    const s = get();
    const restoreActive = p.previousActive != null && s.activeConvoId === p.autoActive;
    set({
      conversations: sorted([...s.conversations, ...p.removed]),
      activeConvoId: restoreActive ? p.previousActive : s.activeConvoId,
      pendingDelete: null,
    });
  }

  async function pinConversation(id: string): Promise<void> {
    const c = get().conversations.find((x) => x.id === id);
    if (c) await updateConversation(id, { pinned: !c.pinned });
  }

  function forgetConversations(ids: string[]): void {
    const gone = new Set(ids);
    const s = get();
    const list = s.conversations.filter((c) => !gone.has(c.id));
    set({
      conversations: list,
      activeConvoId: s.activeConvoId && gone.has(s.activeConvoId) ? (list[0]?.id ?? null) : s.activeConvoId,
    });
  }

  return {
    store,
    hydrate,
    loadNextPage,
    loadMessages,
    createConversation,
    updateConversation,
    deleteConversation: async (id: string) => {
      await api.llm.convoDelete({ id });
      forgetConversations([id]);
    },
    beginDeferredDelete,
    undoPendingDelete,
    commitPendingDelete,
    pinConversation,
    forgetConversations,
    setConversations: (list: Conversation[]) => set({ conversations: sorted(list) }),
    setActiveConvoId: (id: string | null) => set({ activeConvoId: id }),
    // Conversations whose title or messages hold the query, in the back end's order, without
    // those waiting to be deleted.
    search: async (query: string, limit = 50): Promise<Conversation[]> => {
      const pending = pendingIds();
      return rowsOf(await api.llm.convoSearch({ query, limit })).map(rowToConversation).filter((c) => !pending.has(c.id));
    },
    // A conversation found by a search joins the list (when it is not there yet) and opens.
    adoptConversation: (c: Conversation) => {
      const s = get();
      if (!s.conversations.some((x) => x.id === c.id)) set({ conversations: sorted([...s.conversations, c]) });
      set({ activeConvoId: c.id });
    },
  };
}
