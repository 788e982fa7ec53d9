// What the agent can use beyond the model: skills, connectors (tool servers) and the plug-ins
// that bring both.
import type { Invoke } from './call';

export interface SkillSummary {
  name: string;
  description: string;
  builtIn: boolean;
  enabled: boolean;
  // The plug-in that brought the skill.
  owner: string | null;
}

export interface SkillFinding {
  kind: string;
  severity: string;
  message: string;
}

export type Transport = { stdio: { command: string; args: string[]; envKeys: string[] } } | { http: { url: string; headerName: string } };

export interface ConnectorRow {
  id: string;
  name: string;
  transport: Transport;
  owner: string | null;
  enabled: boolean;
  health: 'ready' | 'failed';
  reason: string | null;
  tools: { toolName: string; exposedName: string; description: string; enabled: boolean; alwaysAllow: boolean }[];
}

// Secrets go to the back end's keyring once, with the connector; the page keeps none.
export interface ConnectorInput {
  name: string;
  transport: Transport;
  secrets: Record<string, string>;
}

export interface PluginPreview {
  manifest: { id: string; name: string; description?: string; version: string; connectors?: { name: string; transport: Transport }[] };
  skills: { name: string; description: string }[];
  sha256: string;
}

export interface InstalledPlugin {
  id: string;
  name: string;
  version: string;
  sourceUrl: string;
  sha256: string;
  installedAt: string;
}

// An update; `reauthorize` names the connectors left off for a new review.
export interface PluginUpdateResult {
  plugin: InstalledPlugin;
  reauthorize: string[];
}

export interface PluginRow {
  id: string;
  name: string;
  version: string;
  sourceUrl: string;
  sha256: string;
  installedAt?: string;
  skillCount: number;
  connectorCount: number;
}

export function aiToolsClient(call: Invoke) {
  return {
    skillsList: () => call<SkillSummary[]>('skills_list', {}),
    skillsGet: (a: { name: string }) => call<SkillSummary & { body: string }>('skills_get', a),
    skillsSave: (a: { name: string; description: string; body: string }) => call<SkillSummary>('skills_save', a),
    skillsDelete: (a: { name: string }) => call<null>('skills_delete', a),
    skillsSetEnabled: (a: { name: string; enabled: boolean }) => call<null>('skills_set_enabled', a),
    skillsCheck: (a: { name: string; withReview: boolean }) => call<{ name: string; findings: SkillFinding[] }>('skills_check', a),
    connectorsList: () => call<ConnectorRow[]>('connectors_list', {}),
    connectorsSave: (a: { input: ConnectorInput }) => call<ConnectorRow>('connectors_save', a as unknown as Record<string, unknown>),
    connectorsDelete: (a: { id: string }) => call<null>('connectors_delete', a),
    connectorsRefresh: (a: { id: string }) => call<number>('connectors_refresh', a),
    connectorsSetEnabled: (a: { id: string; enabled: boolean }) => call<null>('connectors_set_enabled', a),
    connectorsSetToolEnabled: (a: { id: string; toolName: string; enabled: boolean }) => call<null>('connectors_set_tool_enabled', a),
    pluginsList: () => call<PluginRow[]>('plugins_list', {}),
    pluginsPreview: (a: { url: string }) => call<PluginPreview>('plugins_preview', a),
    // Installs only the archive whose digest the learner saw in the preview.
    pluginsInstall: (a: { url: string; sha256: string }) => call<InstalledPlugin>('plugins_install', a),
    pluginsUpdate: (a: { id: string }) => call<PluginUpdateResult>('plugins_update', a),
    pluginsUninstall: (a: { id: string }) => call<null>('plugins_uninstall', a),
  };
}
