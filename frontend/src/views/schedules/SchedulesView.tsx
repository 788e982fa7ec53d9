// Scheduled tasks: the list with each task's schedule, next and last run, its switch, "Run now",
// its history and deletion; and the form that makes a new one.
import { useEffect, useState } from 'react';
import { ask } from '../../shared/confirm';
import type { JobRun, RunArtifact, ScheduledJob } from '../../api/scheduler';
import { invoke } from '../../bridge/invoke';
import { formatDate, weekdayName } from '../../i18n/format';
import { useT } from '../../i18n/useT';
import { capabilityLabel, createSchedulerClient, describeScheduleText, ELEVATED_CAPABILITIES, GRANTABLE_CAPABILITIES } from '../../shared/scheduler';
import { appStore, useApp } from '../../store';
import { APP_ACTIONS, EMPTY_FORM, jobFromForm, withKind, type AppAction, type JobForm } from './rules';
import './messages';

const client = () => createSchedulerClient(invoke);
const HISTORY_LIMIT = 20;

function when(lang: string, secs: number | null | undefined, never: string): string {
  return secs == null ? never : formatDate(lang, secs * 1000, 'dateTime');
}

function History({ job }: { job: ScheduledJob }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const [runs, setRuns] = useState<JobRun[] | null>(null);
  const [artifacts, setArtifacts] = useState<RunArtifact[]>([]);
  const [error, setError] = useState<string | null>(null);
  const load = () =>
    Promise.all([client().listRuns(job.id, HISTORY_LIMIT), client().listArtifacts(job.id, HISTORY_LIMIT)]).then(
      ([r, a]) => {
        setRuns(Array.isArray(r) ? r : []);
        setArtifacts(Array.isArray(a) ? a : []);
        setError(null);
      },
      (e) => setError(tt('sched_runs_failed', { error: String(e) })),
    );
  useEffect(() => void load(), [job.id, job.lastRunAt]);
  const markRead = (id: string) => client().markArtifactRead(id).then(load, (e) => setError(tt('sched_runs_failed', { error: String(e) })));
  if (error)
    return (
      <p className="error" role="alert">
        {error}
      </p>
    );
  if (runs == null) return null;
  return (
    <div className="sched-history" data-testid={`sched-history-${job.id}`}>
      {runs.length === 0 ? (
        <p className="muted">{tt('sched_no_runs')}</p>
      ) : (
        <ul>
          {runs.map((r) => (
            <li key={r.id} data-testid="sched-run" data-status={r.status}>
              <span className={`sched-status sched-status-${r.status}`}>{tt(`sched_run_status_${r.status}`) || r.status}</span> {when(lang, r.startedAt, '')}
              {r.summary ? ` · ${r.summary}` : ''}
              {r.error ? <span className="error"> · {r.error}</span> : null}
            </li>
          ))}
        </ul>
      )}
      {artifacts.length > 0 && (
        <>
          <h4>{tt('sched_artifacts')}</h4>
          <ul>
            {artifacts.map((a) => (
              <li key={a.id} data-testid="sched-artifact" style={{ fontWeight: a.readAt == null ? 600 : undefined }}>
                {a.title}
                <pre style={{ whiteSpace: 'pre-wrap', fontWeight: 400 }}>{a.bodyMd}</pre>
                {a.readAt == null && (
                  <button type="button" onClick={() => void markRead(a.id)}>
                    {tt('sched_mark_read')}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

function JobRow({ job, onChanged }: { job: ScheduledJob; onChanged(): void }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const [running, setRunning] = useState(false);
  const [history, setHistory] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // The trigger does not refuse a second run while one is under way, so the button stays off
  // until its call answers.
  const runNow = async () => {
    setRunning(true);
    setError(null);
    try {
      await client().triggerNow(job.id);
    } catch (e) {
      setError(tt('sched_run_failed', { error: String(e) }));
    }
    setRunning(false);
    onChanged();
  };
  const toggle = (on: boolean) => client().setJobEnabled(job.id, on).then(onChanged, (e) => setError(tt('sched_toggle_failed', { error: String(e) })));
  const remove = async () => {
    const choice = await ask({ title: tt('sched_delete_confirm', { name: job.name }), choices: [{ id: 'delete', label: tt('sched_delete'), destructive: true }] });
    if (choice !== 'delete') return;
    try {
      await client().deleteJob(job.id);
      onChanged();
    } catch (e) {
      setError(tt('sched_delete_failed', { error: String(e) }));
    }
  };

  return (
    <li className="sched-job" data-testid="sched-job" data-job-id={job.id} style={{ borderBottom: '1px solid var(--border, #8884)', padding: '0.6em 0' }}>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: '0.8em', alignItems: 'center' }}>
        <strong data-testid="sched-job-name">{job.name}</strong>
        <span data-testid="sched-job-schedule">{describeScheduleText(lang, job.schedule)}</span>
        <span className="muted" data-testid="sched-job-next">
          {tt('sched_next', { when: when(lang, job.enabled ? job.nextRunAt : null, tt('sched_never')) })}
        </span>
        <span className="muted" data-testid="sched-job-last">
          {tt('sched_last', { when: when(lang, job.lastRunAt, tt('sched_never')) })}
        </span>
        <label>
          <input type="checkbox" role="switch" data-testid="sched-job-enabled" checked={job.enabled} onChange={(e) => void toggle(e.target.checked)} /> {tt('sched_enabled')}
        </label>
        <button type="button" data-testid="sched-run-now" disabled={running} onClick={() => void runNow()}>
          {running ? tt('sched_running') : tt('sched_run_now')}
        </button>
        <button type="button" data-testid="sched-history" aria-expanded={history} onClick={() => setHistory(!history)}>
          {tt('sched_history')}
        </button>
        <button type="button" className="destructive" data-testid="sched-delete" onClick={() => void remove()}>
          {tt('sched_delete')}
        </button>
      </div>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      {history && <History job={job} />}
    </li>
  );
}

function NewJobForm({ onCreated, onCancel }: { onCreated(): void; onCancel(): void }) {
  const tt = useT();
  const lang = useApp((s) => s.uiLang);
  const [form, setForm] = useState<JobForm>(EMPTY_FORM);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const set = (patch: Partial<JobForm>) => setForm((f) => ({ ...f, ...patch }));

  const create = async () => {
    const r = jobFromForm(form);
    if ('error' in r) {
      setError(tt(r.error));
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await client().createJob(r.job);
      onCreated();
    } catch (e) {
      setError(tt('sched_create_failed', { error: String(e) }));
      setBusy(false);
    }
  };

  const num = (key: keyof JobForm, label: string, testId: string) => (
    <label>
      {label} <input type="number" data-testid={testId} value={form[key] as string} onChange={(e) => set({ [key]: e.target.value } as Partial<JobForm>)} style={{ width: '5em' }} />
    </label>
  );

  return (
    <form
      className="sched-form"
      data-testid="sched-form"
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
      style={{ display: 'grid', gap: '0.5em', maxWidth: '36em', padding: '0.8em', border: '1px solid var(--border, #8884)', borderRadius: 6 }}
    >
      <fieldset disabled={busy} style={{ border: 0, padding: 0, display: 'grid', gap: '0.5em' }}>
        <label>
          {tt('sched_name')} <input data-testid="sched-name" autoFocus value={form.name} onChange={(e) => set({ name: e.target.value })} />
        </label>
        <label>
          {tt('sched_type')}{' '}
          <select data-testid="sched-kind" value={form.kind} onChange={(e) => setForm(withKind(form, e.target.value as JobForm['kind']))}>
            <option value="action">{tt('sched_type_action')}</option>
            <option value="agent">{tt('sched_type_agent')}</option>
          </select>
        </label>
        {form.kind === 'action' ? (
          <>
            <label>
              {tt('sched_action')}{' '}
              <select data-testid="sched-action" value={form.action} onChange={(e) => set({ action: e.target.value as AppAction })}>
                {APP_ACTIONS.map((a) => (
                  <option key={a} value={a}>
                    {tt(`sched_action_${a}`)}
                  </option>
                ))}
              </select>
            </label>
            {form.action === 'weekly_summary' && num('rangeDays', tt('sched_range_days'), 'sched-range-days')}
            {form.action === 'generate_missing_subtitles' && num('maxItems', tt('sched_max_items'), 'sched-max-items')}
          </>
        ) : (
          <label>
            {tt('sched_prompt')} <textarea data-testid="sched-prompt" rows={4} value={form.prompt} onChange={(e) => set({ prompt: e.target.value })} style={{ width: '100%' }} />
          </label>
        )}
        <label>
          {tt('sched_schedule')}{' '}
          <select data-testid="sched-schedule-kind" value={form.scheduleKind} onChange={(e) => set({ scheduleKind: e.target.value as JobForm['scheduleKind'] })}>
            <option value="every">{tt('sched_kind_every')}</option>
            <option value="daily">{tt('sched_kind_daily')}</option>
            <option value="weekly">{tt('sched_kind_weekly')}</option>
          </select>
        </label>
        {form.scheduleKind === 'every' && num('minutes', tt('sched_minutes'), 'sched-minutes')}
        {form.scheduleKind === 'weekly' && (
          <label>
            {tt('sched_weekday')}{' '}
            <select data-testid="sched-weekday" value={form.weekday} onChange={(e) => set({ weekday: e.target.value })}>
              {[0, 1, 2, 3, 4, 5, 6].map((d) => (
                <option key={d} value={String(d)}>
                  {weekdayName(lang, d)}
                </option>
              ))}
            </select>
          </label>
        )}
        {form.scheduleKind !== 'every' && (
          <div style={{ display: 'flex', gap: '0.6em' }}>
            {num('hour', tt('sched_hour'), 'sched-hour')}
            {num('minute', tt('sched_minute'), 'sched-minute')}
          </div>
        )}
        <fieldset style={{ border: 0, padding: 0 }}>
          <legend>{tt('sched_capabilities')}</legend>
          {GRANTABLE_CAPABILITIES.map((c) => (
            <label key={c} style={{ display: 'block' }}>
              <input
                type="checkbox"
                data-testid={`sched-cap-${c}`}
                checked={form.capabilities.includes(c)}
                onChange={(e) => set({ capabilities: e.target.checked ? [...form.capabilities, c] : form.capabilities.filter((x) => x !== c) })}
              />{' '}
              {capabilityLabel(lang, c)}
            </label>
          ))}
          <p className="muted" title={ELEVATED_CAPABILITIES.map((c) => capabilityLabel(lang, c)).join(', ')}>
            {tt('sched_elevated_note')}
          </p>
        </fieldset>
        <label>
          <input type="checkbox" data-testid="sched-notify" checked={form.notify} onChange={(e) => set({ notify: e.target.checked })} /> {tt('sched_notify')}
        </label>
        <p className="muted">{tt('sched_notify_hint')}</p>
      </fieldset>
      {error && (
        <p className="error" role="alert" data-testid="sched-form-error">
          {error}
        </p>
      )}
      <div style={{ display: 'flex', gap: '0.4em' }}>
        <button type="submit" data-testid="sched-create" disabled={busy}>
          {tt('sched_create')}
        </button>
        <button type="button" disabled={busy} onClick={onCancel}>
          {tt('sched_cancel')}
        </button>
      </div>
    </form>
  );
}

export function SchedulesView() {
  const tt = useT();
  const [jobs, setJobs] = useState<ScheduledJob[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const load = () =>
    client()
      .listJobs()
      .then(
        (l) => {
          setJobs(Array.isArray(l) ? l : []);
          setError(null);
        },
        (e) => setError(tt('sched_load_failed', { error: String(e) })),
      );
  useEffect(() => void load(), []);

  return (
    <section className="view view-schedules" data-testid="view-schedules" style={{ padding: '1em', overflowY: 'auto' }}>
      <header style={{ display: 'flex', alignItems: 'center', gap: '1em' }}>
        <h1 className="view-title">{tt('nav_schedules')}</h1>
        {!creating && (
          <button type="button" data-testid="sched-new" onClick={() => setCreating(true)}>
            {tt('sched_new')}
          </button>
        )}
      </header>
      {creating && (
        <NewJobForm
          onCancel={() => setCreating(false)}
          onCreated={() => {
            setCreating(false);
            appStore.getState().notify(tt('sched_created'), 'success');
            void load();
          }}
        />
      )}
      {error && (
        <p className="error" role="alert" data-testid="sched-load-error">
          {error}
        </p>
      )}
      {jobs != null && jobs.length === 0 && !creating && (
        <div data-testid="sched-empty">
          <p className="muted">{tt('sched_empty')}</p>
          <button type="button" data-testid="sched-empty-new" onClick={() => setCreating(true)}>
            {tt('sched_new')}
          </button>
        </div>
      )}
      {jobs != null && jobs.length > 0 && (
        <ul style={{ listStyle: 'none', padding: 0 }} data-testid="sched-list">
          {jobs.map((j) => (
            <JobRow key={j.id} job={j} onChanged={() => void load()} />
          ))}
        </ul>
      )}
    </section>
  );
}
