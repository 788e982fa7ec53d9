// AI: which language-model provider answers, the keys of the cloud providers (never shown once
// stored: the window learns only whether one is set), the active model, the pictures for
// vocabulary cards and the tool permissions.
import { useEffect, useState } from 'react';
import { useT } from '../i18n/useT';
import { appStore, useApp } from '../store';
import { PROVIDERS, groupModelsByStatus, modelCapabilities, type ModelInfo, type ProviderName } from '../store/providers';
import { ModelManager } from './ModelManager';
import { PictureSettings } from './PictureSettings';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import './messages';

const TITLES: Record<ProviderName, string> = {
  local: 'settings_ai_local',
  openai: 'OpenAI',
  anthropic: 'Claude',
  grok: 'Grok',
  gemini: 'Gemini',
  openrouter: 'OpenRouter',
};

// The model a provider starts with: its first recommended one, else its first, else none.
export function recommendedModel(models: ModelInfo[]): string | null {
  return (models.find((m) => m.status === 'recommended') ?? models[0])?.id ?? null;
}

const CAPS: [keyof ReturnType<typeof modelCapabilities>, string][] = [
  ['text', 'settings_cap_chat'],
  ['streaming', 'settings_cap_streaming'],
  ['structured', 'settings_cap_structured'],
  ['tools', 'settings_cap_tools'],
  ['vision', 'settings_cap_vision'],
  ['reasoning', 'settings_cap_reasoning'],
];

function ModelPicker({ provider }: { provider: ProviderName }) {
  const tr = useT();
  const models = (useApp((s) => s.providerModels[provider]) ?? []) as ModelInfo[];
  const active = useApp((s) => s.activeModel);
  const loading = useApp((s) => s.loadingModels);
  const [error, setError] = useState('');
  if (models.length === 0) return null;
  const current = models.find((m) => m.id === active)?.id ?? recommendedModel(models);
  const model = models.find((m) => m.id === current);
  const caps = modelCapabilities(provider, model);
  const choose = async (id: string) => {
    setError('');
    try {
      await appStore.getState().setActiveProvider(provider, id);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-field" data-testid={`settings-ai-models-${provider}`}>
      <div className="settings-row">
        <select value={current ?? ''} onChange={(e) => void choose(e.target.value)} data-testid="settings-ai-model">
          {groupModelsByStatus(models).map((g) => (
            <optgroup key={g.status} label={tr(`settings_model_status_${g.status}`)}>
              {g.models.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.label ?? m.id}
                </option>
              ))}
            </optgroup>
          ))}
        </select>
        <button
          type="button"
          disabled={loading}
          onClick={() => void appStore.getState().loadProviderModels(provider)}
          data-testid="settings-ai-refresh"
        >
          {tr('settings_ai_refresh')}
        </button>
      </div>
      {model?.status && <p className="muted">{tr(`settings_model_status_${model.status}`)}</p>}
      <ul className="settings-caps">
        {CAPS.map(([cap, key]) => (
          <li key={cap} className={caps[cap] ? 'on' : 'off'}>
            {caps[cap] ? '✓' : '✗'} {tr(key)}
          </li>
        ))}
      </ul>
      {!caps.tools && <p className="error">{tr('settings_ai_no_tools')}</p>}
      {!caps.structured && <p className="error">{tr('settings_ai_no_structured')}</p>}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function KeyField({ provider }: { provider: Exclude<ProviderName, 'local'> }) {
  const tr = useT();
  const isSet = useApp((s) => s.keyStatus[provider]);
  const [text, setText] = useState('');
  const [visible, setVisible] = useState(false);
  const [error, setError] = useState('');
  const save = async () => {
    const key = text.trim();
    if (!key) return;
    setError('');
    try {
      await appStore.getState().setProviderKey(provider, key);
      setText('');
      setVisible(false);
      await appStore.getState().loadProviderModels(provider);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const clear = async () => {
    setError('');
    try {
      await appStore.getState().clearProviderKey(provider);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-field">
      <div className="settings-row settings-key-row">
        <input
          type={visible ? 'text' : 'password'}
          autoComplete="off"
          value={text}
          placeholder={isSet ? tr('settings_ai_key_replace') : tr('settings_ai_key')}
          aria-label={tr('settings_ai_key')}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => e.key === 'Enter' && void save()}
          data-testid={`settings-ai-key-${provider}`}
        />
        <button type="button" disabled={!text} onClick={() => setVisible(!visible)}>
          {visible ? tr('settings_hide') : tr('settings_show')}
        </button>
        <button type="button" disabled={!text.trim()} onClick={() => void save()} data-testid={`settings-ai-save-${provider}`}>
          {isSet ? tr('settings_replace') : tr('settings_save')}
        </button>
        {isSet && (
          <button type="button" onClick={() => void clear()} data-testid={`settings-ai-clear-${provider}`}>
            {tr('settings_clear')}
          </button>
        )}
      </div>
      {error && <p className="error">{error}</p>}
    </div>
  );
}

function ProviderCard({ provider }: { provider: ProviderName }) {
  const tr = useT();
  const active = useApp((s) => s.activeProvider) === provider;
  const [error, setError] = useState('');
  const use = async () => {
    setError('');
    try {
      const st = appStore.getState();
      if (!st.providerModels[provider]) await st.loadProviderModels(provider);
      const models = (appStore.getState().providerModels[provider] ?? []) as ModelInfo[];
      await appStore.getState().setActiveProvider(provider, provider === 'local' ? null : recommendedModel(models));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const title = provider === 'local' ? tr(TITLES.local) : TITLES[provider];
  return (
    <div className={`settings-card${active ? ' active' : ''}`} data-testid={`settings-ai-card-${provider}`}>
      <div className="settings-row">
        <strong>
          {title}
          {active && <span className="muted"> · {tr('settings_ai_active')}</span>}
        </strong>
        <button type="button" disabled={active} onClick={() => void use()} data-testid={`settings-ai-use-${provider}`}>
          {active ? tr('settings_ai_active') : tr('settings_ai_use')}
        </button>
      </div>
      <p className="muted">{provider === 'local' ? tr('settings_ai_local_desc') : tr('settings_ai_cloud_desc')}</p>
      {provider !== 'local' && <KeyField provider={provider} />}
      {active && <ModelPicker provider={provider} />}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

const TOOL_NAMES: Record<string, string> = {
  bash: 'settings_tool_bash',
  web_fetch: 'settings_tool_web_fetch',
  web_search: 'settings_tool_web_search',
  read_file: 'settings_tool_read_file',
  write_file: 'settings_tool_write_file',
};
const LEVELS: [string, string][] = [
  ['ask_before', 'settings_tool_ask'],
  ['always_allow', 'settings_tool_allow'],
  ['never_allow', 'settings_tool_block'],
];
function ToolPermissions() {
  const tr = useT();
  const [state, retry, refresh] = useLoader(() => api.agent.toolPermissionsList());
  const [error, setError] = useState('');
  const setLevel = async (tool: string, level: string) => {
    setError('');
    try {
      await api.agent.toolPermissionsSet({ tool, level });
      refresh();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-field" data-testid="settings-tool-permissions">
      <strong>{tr('settings_tools_title')}</strong>
      <p className="muted">{tr('settings_tools_hint')}</p>
      <Loaded state={state} retry={retry}>
        {(rows) =>
          !Array.isArray(rows) || rows.length === 0 ? (
            <p className="muted">{tr('settings_tools_empty')}</p>
          ) : (
            rows.map((r) => (
              <div key={r.tool} className="settings-row">
                <span>
                  {TOOL_NAMES[r.tool] ? tr(TOOL_NAMES[r.tool]) : r.tool}{' '}
                  <span className="muted">
                    {[
                      r.stats?.prompted ? tr('settings_tool_asked', { n: r.stats.prompted }) : '',
                      r.stats?.auto_allowed ? tr('settings_tool_ran', { n: r.stats.auto_allowed }) : '',
                      r.stats?.dismissed ? tr('settings_tool_unanswered', { n: r.stats.dismissed }) : '',
                    ]
                      .filter(Boolean)
                      .join(' · ')}
                  </span>
                  {r.no_sandbox && r.level === 'always_allow' && (
                    <span className="muted" data-testid="settings-tool-no-sandbox">
                      {' '}
                      {tr('settings_tool_bash_no_sandbox')}
                      {r.no_sandbox_cause && <> {tr('settings_tool_bash_no_sandbox_cause', { cause: r.no_sandbox_cause })}</>}
                    </span>
                  )}
                </span>
                <span className="segmented">
                  {LEVELS.map(([level, key]) => (
                    <button
                      key={level}
                      type="button"
                      aria-pressed={r.level === level}
                      className={r.level === level ? 'active' : ''}
                      onClick={() => void setLevel(r.tool, level)}
                    >
                      {tr(key)}
                    </button>
                  ))}
                </span>
              </div>
            ))
          )
        }
      </Loaded>
      {error && <p className="error">{error}</p>}
    </div>
  );
}

export function AiSection() {
  const tr = useT();
  const active = useApp((s) => s.activeProvider);
  const [tab, setTab] = useState<'choose' | 'models'>('choose');
  useEffect(() => {
    void appStore
      .getState()
      .loadProviderStatus()
      .then(() => appStore.getState().loadProviderModels(appStore.getState().activeProvider));
  }, []);
  return (
    <div className="settings-stack" data-active-provider={active}>
      <div className="segmented" role="tablist">
        {(['choose', 'models'] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            className={tab === t ? 'active' : ''}
            onClick={() => setTab(t)}
            data-testid={`settings-ai-tab-${t}`}
          >
            {tr(t === 'choose' ? 'settings_ai_choose' : 'settings_ai_models')}
          </button>
        ))}
      </div>
      {tab === 'choose' ? (
        <>
          {PROVIDERS.map((p) => (
            <ProviderCard key={p} provider={p} />
          ))}
          <PictureSettings />
          <ToolPermissions />
        </>
      ) : (
        <ModelManager />
      )}
    </div>
  );
}
