// The language models: providers and their keys, the chat call, the local server and the
// downloadable local models.
import type { Invoke } from './call';

export type Provider = 'local' | 'openai' | 'anthropic' | 'grok' | 'gemini' | 'openrouter';

export interface ChatTurn {
  role: string;
  content: string;
}

export interface ChatReply {
  answer?: string;
  finish_reason?: string | null;
}

export interface ProviderStatus {
  active_provider?: string;
  active_model?: string | null;
  key_status?: Record<string, boolean>;
}

export interface SystemInfo {
  chip?: string;
  ram_gb?: number;
  gpu?: string;
}

export type Engine = 'whisper' | 'llm' | 'tts' | 'embed';

export interface ModelEntry {
  id: string;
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

export function llmClient(call: Invoke) {
  return {
    cancelModelDownload: (a: { id: string }) => call<null>('cancel_model_download', a),
    deleteModel: (a: { id: string }) => call<null>('delete_model', a),
    detectSystem: () => call<SystemInfo>('detect_system', {}),
    // Progress comes as "model-download-progress" events; the answer ends the download.
    downloadModel: (a: { id: string }) => call<null>('download_model', a),
    // A public http(s) text (a subtitle file of an import); other schemes and hosts are refused.
    fetchRemoteText: (a: { url: string }) => call<string>('fetch_remote_text', a),
    llmChat: (a: { messages: ChatTurn[]; maxTokens: number; temperature: number }) => call<ChatReply>('llm_chat', a),
    llmCheckStatus: () => call<{ server_running?: boolean; model_path?: string | null }>('llm_check_status', {}),
    llmStartServer: () => call<unknown>('llm_start_server', {}),
    llmSwitchModel: (a: { modelPath: string }) => call<unknown>('llm_switch_model', a),
    modelSetupStatus: () => call<EngineEntry[]>('model_setup_status', {}),
    providerClearKey: (a: { provider: Provider }) => call<null>('provider_clear_key', a),
    providerListModels: (a: { provider: Provider }) => call<unknown[]>('provider_list_models', a),
    providerSetActive: (a: { provider: Provider; modelId: string | null }) => call<null>('provider_set_active', a),
    providerSetKey: (a: { provider: Provider; key: string }) => call<null>('provider_set_key', a),
    providerStatus: () => call<ProviderStatus>('provider_status', {}),
  };
}
