// The page's store instance and the selector hook that components read it with.
import { useStore } from 'zustand';
import { invoke } from '../bridge/invoke';
import { createAppStore, type AppState } from './appStore';
import { createConversationStore } from './conversations';
import { bindAssistantPanel } from './slices/assistant';
import { createSpeakerCache } from './speakerCache';
import { browserStorage } from './storage';

export const appStore = createAppStore({ invoke, storage: browserStorage() });
bindAssistantPanel(appStore);
export const speakerCache = createSpeakerCache(invoke, appStore);
export const conversations = createConversationStore({
  invoke,
  storage: browserStorage(),
  notify: (message, kind) => appStore.getState().notify(message, kind),
  lang: () => appStore.getState().uiLang,
});

export function useApp<T>(selector: (s: AppState) => T): T {
  return useStore(appStore, selector);
}

export const notify: AppState['notify'] = (message, kind) => appStore.getState().notify(message, kind);

export type { AppState } from './appStore';
