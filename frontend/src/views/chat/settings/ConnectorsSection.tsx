// Connectors: tool servers the agent may call. A secret is typed in a password field and sent
// once, with the connector, to the back end's keyring; the page keeps no copy of it.
import { useEffect, useRef, useState } from 'react';
import { api } from '../../../api';
import type { ConnectorRow, Transport } from '../../../api/aiTools';
import { useT } from '../../../i18n/useT';
import { connectorShown } from '../rules';
import { useRows } from './useRows';
import { firstControl, focusBack, focusIsFree, focusOn } from '../../../shared/focus';

interface Form {
  name: string;
  kind: 'stdio' | 'http';
  command: string;
  args: string;
  url: string;
  headerName: string;
  secretName: string;
}

const EMPTY: Form = { name: '', kind: 'stdio', command: '', args: '', url: '', headerName: 'Authorization', secretName: 'token' };

function transportOf(f: Form, secretNames: string[]): Transport {
  if (f.kind === 'http') return { http: { url: f.url.trim(), headerName: f.headerName.trim() } };
  return { stdio: { command: f.command.trim(), args: f.args.split('\n').map((a) => a.trim()).filter(Boolean), envKeys: secretNames } };
}

export function ConnectorsSection() {
  const tr = useT();
  const { rows, setRows, error, setError, reload, run } = useRows<ConnectorRow>(() => api.aiTools.connectorsList());
  const [form, setForm] = useState<Form | null>(null);
  const [saving, setSaving] = useState(false);
  // Connectors being connected after they were switched on.
  const [connecting, setConnecting] = useState<ReadonlySet<string>>(new Set());
  // The secret's field is uncontrolled: its value lives in the field only, until it is sent.
  const secret = useRef<HTMLInputElement>(null);
  const formBox = useRef<HTMLFormElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  // The form opened takes the focus on its first field; closed, the focus goes back to Add.
  const formOpen = form !== null;
  const wasOpen = useRef(false);
  useEffect(() => {
    if (formOpen && !wasOpen.current) focusOn(firstControl(formBox.current));
    else if (!formOpen && wasOpen.current && focusIsFree(null)) focusBack(addButton.current);
    wasOpen.current = formOpen;
  }, [formOpen]);


  async function save(f: Form) {
    const value = secret.current?.value ?? '';
    const secretName = f.secretName.trim();
    const secrets: Record<string, string> = value && secretName ? { [secretName]: value } : {};
    setSaving(true);
    try {
      await api.aiTools.connectorsSave({ input: { name: f.name.trim(), transport: transportOf(f, Object.keys(secrets)), secrets } });
      setForm(null);
      setError(null);
      await reload();
    } catch (e) {
      setError(String(e));
    } finally {
      if (secret.current) secret.current.value = '';
      setSaving(false);
    }
  }

  return (
    <div className="ais-section" data-testid="ais-connectors">
      {error && (
        <p className="error" role="alert" data-testid="ais-connectors-error">
          {error}
        </p>
      )}
      {rows && rows.length === 0 && <p className="ais-empty">{tr('ais_connectors_empty')}</p>}
      <ul className="ais-list">
        {(rows ?? []).map((c) => {
          const shown = connectorShown(c, connecting.has(c.id));
          return (
            <li key={c.id} data-testid="ais-connector" data-id={c.id} data-health={shown} data-enabled={c.enabled}>
              <span className="ais-name">{c.name}</span>
              <span className={`ais-health ${shown}`} data-testid="ais-connector-health">
                {tr(`ais_connector_${shown}`)}
              </span>
              {c.reason && c.enabled && <span className="error">{c.reason}</span>}
              {c.owner && <span className="ais-badge">{tr('ais_connector_from_plugin', { id: c.owner })}</span>}
              <label>
                <input
                  type="checkbox"
                  data-testid="ais-connector-enabled"
                  checked={c.enabled}
                  onChange={(e) => {
                    const enabled = e.target.checked;
                    setRows((list) => (list ?? []).map((x) => (x.id === c.id ? { ...x, enabled } : x)));
                    if (!enabled) return void run(() => api.aiTools.connectorsSetEnabled({ id: c.id, enabled }));
                    // Switched on, it connects now and lists what its server offers, so that a
                    // plug-in's connector (installed without a catalogue) shows its tools at once.
                    setConnecting((s) => new Set(s).add(c.id));
                    void run(async () => {
                      await api.aiTools.connectorsSetEnabled({ id: c.id, enabled });
                      await api.aiTools.connectorsRefresh({ id: c.id });
                    }).finally(() =>
                      setConnecting((s) => {
                        const next = new Set(s);
                        next.delete(c.id);
                        return next;
                      }),
                    );
                  }}
                />
                {tr('ais_connector_enabled')}
              </label>
              <button type="button" onClick={() => void run(() => api.aiTools.connectorsRefresh({ id: c.id }))}>
                {tr('ais_connector_refresh')}
              </button>
              <button type="button" data-testid="ais-connector-delete" onClick={() => void run(() => api.aiTools.connectorsDelete({ id: c.id }))}>
                {tr('ais_delete')}
              </button>
              {!c.enabled && (
                <p className="ais-desc" data-testid="ais-connector-off-note">
                  {tr('ais_connector_off_note')}
                </p>
              )}
              <ul className={`ais-tools${c.enabled ? '' : ' off'}`} aria-label={tr('ais_connector_tools', { n: c.tools.length }, c.tools.length)}>
                {c.tools.map((t) => (
                  <li key={t.toolName} data-testid="ais-connector-tool" data-tool={t.toolName} data-enabled={t.enabled} data-offered={c.enabled && t.enabled}>
                    <label>
                      <input
                        type="checkbox"
                        // Nothing of a switched-off connector is offered; each tool's own switch
                        // comes back with the connector.
                        checked={c.enabled && t.enabled}
                        disabled={!c.enabled}
                        onChange={(e) => {
                          const enabled = e.target.checked;
                          // Shown at once; the list that follows the call says what was kept.
                          setRows((list) =>
                            (list ?? []).map((x) => (x.id === c.id ? { ...x, tools: x.tools.map((y) => (y.toolName === t.toolName ? { ...y, enabled } : y)) } : x)),
                          );
                          void run(() => api.aiTools.connectorsSetToolEnabled({ id: c.id, toolName: t.toolName, enabled }));
                        }}
                      />
                      {t.toolName}
                    </label>
                    {t.description && <span className="ais-desc">{t.description}</span>}
                  </li>
                ))}
              </ul>
            </li>
          );
        })}
      </ul>
      {form ? (
        <form
          ref={formBox}
          className="ais-form"
          data-testid="ais-connector-form"
          onSubmit={(e) => {
            e.preventDefault();
            void save(form);
          }}
        >
          <label>
            {tr('ais_connector_name')} <input data-testid="ais-connector-name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </label>
          <label>
            {tr('ais_connector_kind')}{' '}
            <select data-testid="ais-connector-kind" value={form.kind} onChange={(e) => setForm({ ...form, kind: e.target.value as Form['kind'] })}>
              <option value="stdio">stdio</option>
              <option value="http">http</option>
            </select>
          </label>
          {form.kind === 'stdio' ? (
            <>
              <label>
                {tr('ais_connector_command')} <input data-testid="ais-connector-command" value={form.command} onChange={(e) => setForm({ ...form, command: e.target.value })} />
              </label>
              <label>
                {tr('ais_connector_args')} <textarea data-testid="ais-connector-args" rows={3} value={form.args} onChange={(e) => setForm({ ...form, args: e.target.value })} />
              </label>
            </>
          ) : (
            <>
              <label>
                {tr('ais_connector_url')} <input data-testid="ais-connector-url" value={form.url} onChange={(e) => setForm({ ...form, url: e.target.value })} />
              </label>
              <label>
                {tr('ais_connector_header')} <input value={form.headerName} onChange={(e) => setForm({ ...form, headerName: e.target.value })} />
              </label>
            </>
          )}
          <label>
            {tr('ais_connector_secret_name')} <input data-testid="ais-connector-secret-name" value={form.secretName} onChange={(e) => setForm({ ...form, secretName: e.target.value })} />
          </label>
          <label>
            {tr('ais_connector_secret_value')} <input ref={secret} type="password" autoComplete="off" data-testid="ais-connector-secret" />
          </label>
          <button type="submit" data-testid="ais-connector-save" disabled={saving || !form.name.trim()}>
            {tr('ais_connector_save')}
          </button>
        </form>
      ) : (
        <button ref={addButton} type="button" data-testid="ais-connector-add" onClick={() => setForm(EMPTY)}>
          {tr('ais_connector_add')}
        </button>
      )}
    </div>
  );
}
