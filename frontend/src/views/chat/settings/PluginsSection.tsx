// Plug-ins: an archive by address is previewed first (manifest, skills, connectors, digest); it
// is installed only with the digest the learner saw, its connectors switched off.
import { useState } from 'react';
import { api } from '../../../api';
import type { PluginPreview, PluginRow } from '../../../api/aiTools';
import { useT } from '../../../i18n/useT';
import { useRows } from './useRows';

export function PluginsSection() {
  const tr = useT();
  const { rows, error, setError, run: change } = useRows<PluginRow>(() => api.aiTools.pluginsList());
  const [url, setUrl] = useState('');
  const [preview, setPreview] = useState<{ url: string; data: PluginPreview } | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async (f: () => Promise<unknown>) => {
    setBusy(true);
    await change(f);
    setBusy(false);
  };
  return (
    <div className="ais-section" data-testid="ais-plugins">
      {error && (
        <p className="error" role="alert" data-testid="ais-plugins-error">
          {error}
        </p>
      )}
      <form
        className="ais-row"
        onSubmit={(e) => {
          e.preventDefault();
          const address = url.trim();
          if (!address) return;
          setBusy(true);
          setPreview(null);
          api.aiTools
            .pluginsPreview({ url: address })
            .then((data) => (setPreview({ url: address, data }), setError(null)))
            .catch((e) => setError(String(e)))
            .finally(() => setBusy(false));
        }}
      >
        <label>
          {tr('ais_plugin_url')} <input data-testid="ais-plugin-url" value={url} onChange={(e) => setUrl(e.target.value)} />
        </label>
        <button type="submit" data-testid="ais-plugin-preview" disabled={busy || !url.trim()}>
          {tr('ais_plugin_preview')}
        </button>
      </form>
      {preview && (
        <div className="ais-preview" data-testid="ais-plugin-preview-card">
          <h3 data-testid="ais-plugin-manifest">
            {preview.data.manifest.name} {preview.data.manifest.version}
          </h3>
          {preview.data.manifest.description && <p>{preview.data.manifest.description}</p>}
          <h4>{tr('ais_plugin_skills')}</h4>
          <ul data-testid="ais-plugin-skills">
            {preview.data.skills.map((s) => (
              <li key={s.name}>
                {s.name} — {s.description}
              </li>
            ))}
          </ul>
          <h4>{tr('ais_plugin_connectors')}</h4>
          <ul data-testid="ais-plugin-connectors">
            {(preview.data.manifest.connectors ?? []).map((c) => (
              <li key={c.name}>{c.name}</li>
            ))}
          </ul>
          <p>
            {tr('ais_plugin_digest')}: <code data-testid="ais-plugin-digest">{preview.data.sha256}</code>
          </p>
          <button
            type="button"
            className="primary"
            data-testid="ais-plugin-install"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                await api.aiTools.pluginsInstall({ url: preview.url, sha256: preview.data.sha256 });
                setPreview(null);
                setUrl('');
              })
            }
          >
            {tr('ais_plugin_install')}
          </button>
        </div>
      )}
      {rows && rows.length === 0 && !preview && <p className="ais-empty">{tr('ais_plugins_empty')}</p>}
      <ul className="ais-list">
        {(rows ?? []).map((p) => (
          <li key={p.id} data-testid="ais-plugin" data-id={p.id}>
            <span className="ais-name">
              {p.name} {p.version}
            </span>
            <span className="ais-desc">{tr('ais_plugin_count_skills', { n: p.skillCount }, p.skillCount)} · {tr('ais_plugin_count_connectors', { n: p.connectorCount }, p.connectorCount)}</span>
            <button type="button" disabled={busy} onClick={() => void run(() => api.aiTools.pluginsUpdate({ id: p.id }))}>
              {tr('ais_plugin_update')}
            </button>
            <button type="button" data-testid="ais-plugin-uninstall" disabled={busy} onClick={() => void run(() => api.aiTools.pluginsUninstall({ id: p.id }))}>
              {tr('ais_plugin_uninstall')}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
