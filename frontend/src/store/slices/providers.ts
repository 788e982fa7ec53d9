// Which language-model provider and model are active, which keys are set, and the model lists.
import { PROVIDERS, type ProviderName } from '../providers';
import type { SliceCreator } from './context';

export interface ProviderSlice {
  activeProvider: ProviderName;
  activeModel: string | null;
  keyStatus: Record<Exclude<ProviderName, 'local'>, boolean>;
  providerModels: Record<string, unknown[]>;
  loadingModels: boolean;
  loadProviderStatus(): Promise<void>;
  loadProviderModels(provider: ProviderName): Promise<void>;
  setActiveProvider(provider: ProviderName, model: string | null): Promise<void>;
  setProviderKey(provider: ProviderName, key: string): Promise<void>;
  clearProviderKey(provider: ProviderName): Promise<void>;
}

const EMPTY_KEYS = { openai: false, anthropic: false, grok: false, gemini: false, openrouter: false };

// A reload that finds the same keys keeps the same object, so that what depends on it (a view's
// readiness check) does not run again for nothing.
function sameKeys<T extends Record<string, boolean>>(prev: T, next: T): T {
  return (Object.keys(next) as (keyof T)[]).every((k) => prev[k] === next[k]) ? prev : next;
}

export const createProviderSlice: SliceCreator<ProviderSlice> = ({ set, get, api }) => ({
  activeProvider: 'local',
  activeModel: null,
  keyStatus: { ...EMPTY_KEYS },
  providerModels: {},
  loadingModels: false,
  loadProviderStatus: async () => {
    try {
      const st = await api.llm.providerStatus();
      const p = (PROVIDERS as readonly string[]).includes(st?.active_provider ?? '')
        ? (st.active_provider as ProviderName)
        : 'local';
      const keys = { ...EMPTY_KEYS };
      for (const k of Object.keys(keys) as (keyof typeof keys)[]) keys[k] = !!st?.key_status?.[k];
      set({ activeProvider: p, activeModel: st?.active_model ?? null, keyStatus: sameKeys(get().keyStatus, keys) });
    } catch {
      set({ activeProvider: 'local', activeModel: null, keyStatus: sameKeys(get().keyStatus, { ...EMPTY_KEYS }) });
    }
  },
  loadProviderModels: async (provider) => {
    set({ loadingModels: true });
    let list: unknown[] = [];
    try {
      const answer = await api.llm.providerListModels({ provider });
      list = Array.isArray(answer) ? answer : [];
    } catch {
      list = [];
    }
    set({ providerModels: { ...get().providerModels, [provider]: list }, loadingModels: false });
  },
  setActiveProvider: async (provider, model) => {
    if (provider === 'local' && model) {
      await api.llm.llmSwitchModel({ modelPath: model });
      await api.llm.providerSetActive({ provider, modelId: null });
    } else {
      await api.llm.providerSetActive({ provider, modelId: model });
    }
    set({ activeProvider: provider, activeModel: model });
  },
  setProviderKey: async (provider, key) => {
    await api.llm.providerSetKey({ provider, key });
    await get().loadProviderStatus();
  },
  clearProviderKey: async (provider) => {
    await api.llm.providerClearKey({ provider });
    await get().loadProviderStatus();
  },
});
