// Language-model providers as the interface lists and labels them.
export const PROVIDERS = ['local', 'openai', 'anthropic', 'grok', 'gemini', 'openrouter'] as const;
export type ProviderName = (typeof PROVIDERS)[number];

export const PROVIDER_LABELS: Record<ProviderName, string> = {
  local: 'Local (llama-server)',
  anthropic: 'Anthropic (Claude)',
  openai: 'OpenAI',
  grok: 'Grok',
  gemini: 'Gemini',
  openrouter: 'OpenRouter',
};

export interface ModelCapabilities {
  text: boolean;
  structured: boolean;
  tools: boolean;
  streaming: boolean;
  reasoning: boolean;
  vision: boolean;
}

export interface ModelInfo {
  id: string;
  label?: string;
  status?: 'recommended' | 'supported' | 'legacy' | 'deprecated';
  capabilities?: Partial<ModelCapabilities>;
  [k: string]: unknown;
}

export function providerModelLabel(provider: ProviderName, modelId: string | null | undefined, models: ModelInfo[] = []): string {
  const base = PROVIDER_LABELS[provider] ?? provider;
  if (provider === 'local' || !modelId) return base;
  const m = models.find((x) => x.id === modelId);
  return `${base} · ${m?.label ?? modelId}`;
}

export function providerUsable(provider: ProviderName, keyStatus: Partial<Record<ProviderName, boolean>>): boolean {
  return provider === 'local' || !!keyStatus[provider];
}

export function modelCapabilities(provider: ProviderName, model: ModelInfo | undefined): ModelCapabilities {
  const defaults: ModelCapabilities = {
    text: true,
    structured: true,
    tools: true,
    streaming: true,
    reasoning: false,
    vision: provider !== 'local',
  };
  return model?.capabilities ? { ...defaults, ...model.capabilities } : defaults;
}

// The message key that flags a model the agent cannot use for tool calls, or null.
export function modelWarningKey(provider: ProviderName, model: ModelInfo | undefined): string | null {
  return modelCapabilities(provider, model).tools ? null : 'models_missing_tools';
}

const STATUS_ORDER = ['recommended', 'supported', 'legacy', 'deprecated'] as const;

export function groupModelsByStatus(models: ModelInfo[]): { status: (typeof STATUS_ORDER)[number]; models: ModelInfo[] }[] {
  return STATUS_ORDER.map((status) => ({
    status,
    models: models.filter((m) => (m.status ?? 'supported') === status),
  })).filter((g) => g.models.length > 0);
}
