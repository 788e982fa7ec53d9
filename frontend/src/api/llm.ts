// The language models: providers and their keys, the chat call, the local server, the
// downloadable local models, and the AI chat's stored conversations and how long they are kept.
import type { AgentChatReply } from './agent';
import type { ConversationHead, ConversationSummary } from '../store/records';
import type { Invoke } from './call';

export type { ConversationSummary } from '../store/records';

// A stored chat message as its row: id, role, content, time, the marker it is (or null) and the
// JSON text of its other fields (or null).
export type StoredChatMessageRow = [id: string, role: string, content: string, ts: number, marker: string | null, extra: string | null];

// A model of a provider's catalogue; `context_window` only when known.
export interface CatalogModel {
  id: string;
  label: string;
  status: 'recommended' | 'supported' | 'legacy' | 'deprecated';
  capabilities: {
    text_generation: boolean;
    vision: boolean;
    structured_output: boolean;
    tool_calling: boolean;
    streaming: boolean;
    reasoning: boolean;
  };
  context_window?: number;
}

export interface LlmServerStatus {
  server_running: boolean;
  model_path: string | null;
  model_name: string | null;
}

export type Provider = 'local' | 'openai' | 'anthropic' | 'grok' | 'gemini' | 'openrouter';

export interface ChatTurn {
  role: string;
  content: string;
}

export interface ProModeConfig {
  coach_temperature: number;
  coach_max_tokens: number;
  convert_temperature: number;
  convert_max_tokens: number;
}

export interface ChatReply {
  answer?: string;
  thinking?: string | null;
  finish_reason?: string | null;
}

export interface ProviderStatus {
  active_provider?: string;
  active_model?: string | null;
  key_status?: Record<string, boolean>;
}

export interface SystemInfo {
  ram_gb?: number;
  apple_silicon?: boolean;
  chip?: string;
  gpu?: string;
}

export type Engine = 'whisper' | 'llm' | 'tts' | 'embed';

export interface ModelEntry {
  id: string;
  engine?: Engine;
  display_name: string;
  description?: string;
  size_mb: number;
  min_ram_gb?: number;
  recommended?: boolean;
  downloaded?: boolean;
  active?: boolean;
  path?: string | null;
}

export interface EngineEntry {
  engine: Engine;
  has_binary: boolean;
  models: ModelEntry[];
}

// One message as the back end stores it: [id, role, content, timestamp, marker, extra].
export type StoredMessage = [string, string, string, number, string | null, string | null];

export type StoredConversation = ConversationHead & {
  messages: StoredMessage[];
};

export function llmClient(call: Invoke) {
  return {
    cancelModelDownload: (a: { id: string }) => call<null>('cancel_model_download', a),
    convoDelete: (a: { id: string }) => call<null>('convo_delete', a),
    // Rows of [id, role, content, timestamp, marker, extra], read by the store.
    convoGetMessages: (a: { convId: string }) => call<StoredChatMessageRow[]>('convo_get_messages', a),
    // A page of conversations after `cursor` (null for the first); read by the store.
    convoListPage: (a: { cursor: { pinned: boolean; updatedAt: number; id: string } | null; limit: number }) => call<ConversationSummary[]>('convo_list_page', a),
    convoRetentionGet: () => call<number>('convo_retention_get', {}),
    convoRetentionPreview: (a: { days: number }) => call<{ count?: number } | number>('convo_retention_preview', a),
    // Answers the ids of the conversations it removed.
    convoRetentionSet: (a: { days: number }) => call<string[]>('convo_retention_set', a),
    convoSearch: (a: { query: string; limit: number }) => call<ConversationSummary[]>('convo_search', a),
    convoUpsert: (a: StoredConversation) => call<null>('convo_upsert', a),
    deleteModel: (a: { id: string }) => call<null>('delete_model', a),
    detectSystem: () => call<SystemInfo>('detect_system', {}),
    // Progress comes as "model-download-progress" events; the answer ends the download.
    downloadModel: (a: { id: string }) => call<null>('download_model', a),
    // A public http(s) text (a subtitle file of an import); other schemes and hosts are refused.
    fetchRemoteText: (a: { url: string }) => call<string>('fetch_remote_text', a),
    llmChat: (a: { messages: ChatTurn[]; maxTokens: number; temperature: number }) => call<ChatReply>('llm_chat', a),
    // Answers when the stream ends; the text comes as "llm-stream-{requestId}" events.
    llmChatStream: (a: { requestId: string; messages: ChatTurn[]; maxTokens: number; libraryTools?: boolean; [k: string]: unknown }) =>
      call<null>('llm_chat_stream', a),
    llmCancelStream: (a: { requestId: string }) => call<null>('llm_cancel_stream', a),
    llmAgentChat: (a: { messages: ChatTurn[]; maxTokens: number }) => call<AgentChatReply>('llm_agent_chat', a),
    // The Prompt Builder's budgets and temperatures for the active model.
    llmProModeConfig: () => call<ProModeConfig>('llm_pro_mode_config', {}),
    llmCheckStatus: () => call<{ server_running?: boolean; model_path?: string | null; model_name?: string | null }>('llm_check_status', {}),
    llmStartServer: () => call<LlmServerStatus>('llm_start_server', {}),
    llmSwitchModel: (a: { modelPath: string }) => call<LlmServerStatus>('llm_switch_model', a),
    modelSetupStatus: () => call<EngineEntry[]>('model_setup_status', {}),
    providerClearKey: (a: { provider: Provider }) => call<null>('provider_clear_key', a),
    providerListModels: (a: { provider: Provider }) => call<CatalogModel[]>('provider_list_models', a),
    providerSetActive: (a: { provider: Provider; modelId: string | null }) => call<null>('provider_set_active', a),
    providerSetKey: (a: { provider: Provider; key: string }) => call<null>('provider_set_key', a),
    providerStatus: () => call<ProviderStatus>('provider_status', {}),
  };
}
