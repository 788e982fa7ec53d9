// The chat view's tests share one fake bridge of what the view asks at its start, and one reset
// of the stores and the saved choices between tests.
import { cleanup } from '@testing-library/react';
import { appStore, conversations } from '../store';
import { installFakeBridge } from './fakes';

type Handler = (args: Record<string, unknown>) => unknown;

// The bridge a chat view opens against: a running local model, no learner data, no conversations.
export function installChatBridge(extra: Record<string, Handler> = {}) {
  return installFakeBridge({
    llm_check_status: () => ({ server_running: true, model_path: '/m.gguf' }),
    provider_status: () => ({ active_provider: 'local' }),
    setting_get: () => null,
    learner_axes_summary: () => null,
    learner_signals_summary: () => null,
    agent_weakpoints_global: () => [],
    convo_list_page: () => [],
    convo_upsert: () => null,
    ...extra,
  });
}

export function resetChatView() {
  localStorage.clear();
  localStorage.setItem('ai_chat_convos_migrated_v1', '1');
  localStorage.setItem('auto_memory', 'false');
  appStore.setState({ activeProvider: 'local', selectedMedia: null, videoId: null, subtitles: [] });
  conversations.store.setState({ conversations: [], activeConvoId: null, hydrated: false, cursor: null, hasMore: true });
}

export function closeChatView() {
  cleanup();
  delete window.__VELLUMORA__;
}
