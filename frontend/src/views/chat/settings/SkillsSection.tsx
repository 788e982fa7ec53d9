// Skills: the agent's routines. Create, edit, switch on or off, check (the back end's findings)
// and delete.
import { useState } from 'react';
import { api } from '../../../api';
import type { SkillFinding, SkillSummary } from '../../../api/aiTools';
import { useT } from '../../../i18n/useT';
import { useRows } from './useRows';

export function SkillsSection() {
  const tr = useT();
  const { rows, setRows, error, setError, run } = useRows<SkillSummary>(() => api.aiTools.skillsList());
  const [form, setForm] = useState<{ name: string; description: string; body: string } | null>(null);
  const [findings, setFindings] = useState<{ name: string; list: SkillFinding[] } | null>(null);
  return (
    <div className="ais-section" data-testid="ais-skills">
      {error && (
        <p className="error" role="alert" data-testid="ais-skills-error">
          {error}
        </p>
      )}
      {rows && rows.length === 0 && <p className="ais-empty">{tr('ais_skills_empty')}</p>}
      <ul className="ais-list">
        {(rows ?? []).map((s) => (
          <li key={s.name} data-testid="ais-skill" data-name={s.name} data-enabled={s.enabled}>
            <span className="ais-name">{s.name}</span>
            <span className="ais-desc">{s.description}</span>
            {s.builtIn && <span className="ais-badge">{tr('ais_skill_built_in')}</span>}
            <label>
              <input
                type="checkbox"
                data-testid="ais-skill-enabled"
                checked={s.enabled}
                onChange={(e) => {
                  const enabled = e.target.checked;
                  setRows((list) => (list ?? []).map((x) => (x.name === s.name ? { ...x, enabled } : x)));
                  void run(() => api.aiTools.skillsSetEnabled({ name: s.name, enabled }));
                }}
              />
              {tr('ais_skill_enabled')}
            </label>
            <button
              type="button"
              data-testid="ais-skill-check"
              onClick={async () => {
                try {
                  const r = await api.aiTools.skillsCheck({ name: s.name, withReview: false });
                  setFindings({ name: s.name, list: Array.isArray(r?.findings) ? r.findings : [] });
                } catch (e) {
                  setError(String(e));
                }
              }}
            >
              {tr('ais_skill_check')}
            </button>
            {!s.builtIn && (
              <button type="button" data-testid="ais-skill-delete" onClick={() => void run(() => api.aiTools.skillsDelete({ name: s.name }))}>
                {tr('ais_delete')}
              </button>
            )}
            {findings?.name === s.name && (
              <ul className="ais-findings" data-testid="ais-skill-findings">
                {findings.list.length === 0 ? (
                  <li>{tr('ais_skill_no_findings')}</li>
                ) : (
                  findings.list.map((f, i) => (
                    <li key={i} data-severity={f.severity}>
                      {f.severity}: {f.message}
                    </li>
                  ))
                )}
              </ul>
            )}
          </li>
        ))}
      </ul>
      {form ? (
        <form
          className="ais-form"
          data-testid="ais-skill-form"
          onSubmit={(e) => {
            e.preventDefault();
            void run(async () => {
              await api.aiTools.skillsSave({ name: form.name.trim(), description: form.description.trim(), body: form.body });
              setForm(null);
            });
          }}
        >
          <label>
            {tr('ais_skill_name')} <input data-testid="ais-skill-name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </label>
          <label>
            {tr('ais_skill_description')} <input data-testid="ais-skill-description" value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
          </label>
          <label>
            {tr('ais_skill_body')} <textarea data-testid="ais-skill-body" rows={6} value={form.body} onChange={(e) => setForm({ ...form, body: e.target.value })} />
          </label>
          <button type="submit" data-testid="ais-skill-save" disabled={!form.name.trim()}>
            {tr('ais_skill_save')}
          </button>
        </form>
      ) : (
        <button type="button" data-testid="ais-skill-new" onClick={() => setForm({ name: '', description: '', body: '' })}>
          {tr('ais_skill_new')}
        </button>
      )}
    </div>
  );
}
