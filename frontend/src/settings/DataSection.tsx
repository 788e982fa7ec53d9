// Data: backup and restore of the learner's data, the chat history retention, what the AI chat
// cannot search yet, and the logs.
// Restore replaces what is stored, so it runs only after a confirmation, and neither backup
// nor restore can start while the other runs.
import { useRef, useState } from 'react';
import { ask } from '../shared/confirm';
import { invoke } from '../bridge/invoke';
import { openDialog, saveDialog } from '../bridge/shell';
import { usePlural, useT } from '../i18n/useT';
import { conversations } from '../store';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import type { UnindexedVideo } from '../api/search';
import { ModelMissingLine } from '../shared/assistant/memoryModel';
import { focusIsFree, focusOn } from '../shared/focus';
import { indexEach, rebuildAndWatch, underIndexed, type HealthRow } from './memoryIndexRuns';
import './messages';

export function backupFileName(today: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `vellumora-backup-${today.getFullYear()}-${p(today.getMonth() + 1)}-${p(today.getDate())}.zip`;
}

// B, KB and MB with one decimal, GB with two.
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export const RETENTION_CHOICES = [0, 7, 14, 30];

function Retention() {
  const tr = useT();
  const [state, retry] = useLoader(() => api.llm.convoRetentionGet());
  const [days, setDays] = useState<number | null>(null);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const choose = async (next: number) => {
    setError('');
    setStatus('');
    try {
      if (next > 0) {
        const preview = await api.llm.convoRetentionPreview({ days: next });
        const count = typeof preview === 'number' ? preview : Number(preview?.count ?? 0);
        if (count > 0) {
          const answer = await ask({
            title: tr('settings_retention_confirm', { count }, count),
            choices: [{ id: 'on', label: tr('settings_retention_turn_on'), destructive: true }],
          });
          if (answer !== 'on') return;
        }
      }
      const deleted = await api.llm.convoRetentionSet({ days: next });
      setDays(next);
      const ids = Array.isArray(deleted) ? deleted.map(String) : [];
      if (ids.length > 0) {
        conversations.forgetConversations(ids);
        setStatus(tr('settings_retention_deleted', { count: ids.length }, ids.length));
      }
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-field" data-testid="settings-retention">
      <strong>{tr('settings_retention_title')}</strong>
      <Loaded state={state} retry={retry}>
        {(stored) => (
          <label className="settings-field">
            <span>{tr('settings_retention_label')}</span>
            <select
              value={days ?? Number(stored ?? 0)}
              onChange={(e) => void choose(Number(e.target.value))}
              data-testid="settings-retention-select"
            >
              {RETENTION_CHOICES.map((d) => (
                <option key={d} value={d}>
                  {d === 0 ? tr('settings_retention_off') : tr('settings_retention_after', { n: d }, d)}
                </option>
              ))}
            </select>
          </label>
        )}
      </Loaded>
      {status && <p role="status" data-testid="settings-retention-status">{status}</p>}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

// What the AI chat cannot search yet: items without an index first, then items with an old one.
export function indexingStatus(rows: UnindexedVideo[]): { key: string; count: number } {
  const missing = rows.filter((r) => r.reason === 'missing').length;
  if (missing > 0) return { key: 'settings_index_missing', count: missing };
  if (rows.length > 0) return { key: 'settings_index_outdated', count: rows.length };
  return { key: 'settings_index_all', count: 0 };
}

// The items the AI chat cannot search yet, indexed here one by one on request.
function VideoIndexing() {
  const tr = useT();
  const counted = usePlural();
  const [state, retry] = useLoader(() => api.search.memoryUnindexedVideos());
  const [progress, setProgress] = useState<{ done: number; total: number } | null>(null);
  const [failed, setFailed] = useState({ count: 0, noModel: false });
  const stop = useRef(false);
  const box = useRef<HTMLDivElement>(null);

  // "Index them" gives way to the progress and Stop, and Stop goes when the run ends: the focus
  // waits on this part meanwhile and after, from where Tab reaches Stop or what follows.
  const indexThem = async (rows: UnindexedVideo[]) => {
    focusOn(box.current);
    stop.current = false;
    setFailed({ count: 0, noModel: false });
    const r = await indexEach(
      invoke,
      rows.map((x) => x.videoId),
      { stopped: () => stop.current, onProgress: (done, total) => setProgress({ done, total }) },
    );
    setProgress(null);
    setFailed({ count: r.failed, noModel: r.noModel });
    retry();
    if (focusIsFree(box.current)) focusOn(box.current);
  };

  return (
    <div ref={box} className="settings-field" role="group" aria-label={tr('settings_index_title')} tabIndex={-1} data-testid="settings-indexing">
      <strong>{tr('settings_index_title')}</strong>
      <Loaded state={state} retry={retry}>
        {(rows) => {
          const list = Array.isArray(rows) ? rows : [];
          const { key, count } = indexingStatus(list);
          return (
            <>
              <p data-testid="settings-indexing-status">{tr(key, { count }, count)}</p>
              {progress ? (
                <div className="settings-row-start">
                  <span role="status" data-testid="settings-indexing-progress">
                    {tr('settings_index_progress', { done: progress.done, total: progress.total })}
                  </span>
                  <button type="button" data-testid="settings-indexing-stop" onClick={() => (stop.current = true)}>
                    {tr('settings_index_stop')}
                  </button>
                </div>
              ) : (
                list.length > 0 && (
                  <button type="button" data-testid="settings-indexing-run" onClick={() => void indexThem(list)}>
                    {tr('settings_index_run')}
                  </button>
                )
              )}
              {failed.count > 0 && (
                <p className="error" data-testid="settings-indexing-failed">
                  {counted('settings_index_failed', failed.count, { count: failed.count })}
                  {failed.noModel && <ModelMissingLine />}
                </p>
              )}
            </>
          );
        }}
      </Loaded>
    </div>
  );
}

// The index's health per item, opened on demand, with a rebuild of the items it lacks.
function MemoryIndexHealth() {
  const tr = useT();
  const [rows, setRows] = useState<HealthRow[] | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState<number | 'all' | null>(null);
  const [result, setResult] = useState('');

  const load = () =>
    api.memory.memoryHealth().then(
      (l) => (setRows(Array.isArray(l) ? l : []), setError('')),
      (e) => setError(errorText(e)),
    );

  const rebuild = async (ids: number[], which: number | 'all') => {
    setBusy(which);
    setResult('');
    let indexed = 0;
    let errors = 0;
    for (const id of ids) {
      try {
        const r = await rebuildAndWatch(invoke, id);
        indexed += r.indexed;
        errors += r.errors;
        if (r.health) setRows(r.health);
      } catch (e) {
        console.warn('memory_reindex_video failed:', e);
        errors++;
      }
    }
    setResult(tr('settings_health_rebuilt', { indexed }) + (errors > 0 ? tr('settings_health_rebuilt_failed', { errors }) : ''));
    setBusy(null);
  };

  if (rows == null)
    return (
      <div className="settings-field" data-testid="settings-health">
        <button type="button" data-testid="settings-health-open" onClick={() => void load()}>
          {tr('settings_health_open')}
        </button>
        {error && <p className="error">{error}</p>}
      </div>
    );
  const under = underIndexed(rows);
  return (
    <div className="settings-field" data-testid="settings-health">
      <strong>{tr('settings_health_title')}</strong>
      <p data-testid="settings-health-summary">{tr('settings_health_under', { under: under.length, total: rows.length }, rows.length)}</p>
      {under.length > 0 && (
        <button type="button" data-testid="settings-health-rebuild-all" disabled={busy != null} onClick={() => void rebuild(under.map((r) => r.videoId), 'all')}>
          {tr('settings_health_rebuild_all')}
        </button>
      )}
      <ul data-testid="settings-health-list">
        {rows.map((r) => (
          <li key={r.videoId} className="settings-row">
            <span>{r.title}</span>
            <span className="muted">{tr('settings_health_counts', { indexed: r.actualCount, expected: r.metaCount }, r.metaCount)}</span>
            {r.actualCount < r.metaCount && (
              <button type="button" data-testid={`settings-health-rebuild-${r.videoId}`} disabled={busy != null} onClick={() => void rebuild([r.videoId], r.videoId)}>
                {tr('settings_health_rebuild')}
              </button>
            )}
          </li>
        ))}
      </ul>
      {busy != null && <progress aria-label={tr('settings_health_rebuild')} />}
      {result && (
        <p role="status" data-testid="settings-health-result">
          {result}
        </p>
      )}
      {error && <p className="error">{error}</p>}
    </div>
  );
}

export function DataSection() {
  const tr = useT();
  const [busy, setBusy] = useState<'backup' | 'restore' | null>(null);
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');

  const backup = async () => {
    setError('');
    setStatus('');
    const dest = await saveDialog({ title: tr('settings_backup_dialog'), defaultPath: backupFileName(new Date()), filters: [{ name: 'ZIP', extensions: ['zip'] }] }).catch(
      (e) => (setError(errorText(e)), null),
    );
    if (!dest) return;
    setBusy('backup');
    try {
      const r = await api.backup.backupCreate({ destPath: dest });
      setStatus(`${tr('settings_backup_done')} — ${tr('settings_backup_entries', { count: r.entries }, r.entries)}, ${formatBytes(r.bytes)}`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const restore = async () => {
    setError('');
    setStatus('');
    const picked = await openDialog({ title: tr('settings_restore_dialog'), multiple: false, filters: [{ name: 'ZIP', extensions: ['zip'] }] }).catch(
      (e) => (setError(errorText(e)), null),
    );
    const src = Array.isArray(picked) ? picked[0] : picked;
    if (!src) return;
    const answer = await ask({
      title: tr('settings_restore_confirm'),
      body: tr('settings_restore_confirm_body'),
      choices: [{ id: 'restore', label: tr('settings_restore_confirm_button'), destructive: true }],
    });
    if (answer !== 'restore') return;
    setBusy('restore');
    try {
      const r = await api.backup.backupRestore({ srcPath: src });
      setStatus(`${tr('settings_restore_done')} (${tr('settings_restore_files', { count: r.entries_restored }, r.entries_restored)})`);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(null);
    }
  };

  const revealLogs = async () => {
    setError('');
    try {
      await api.logs.revealLogsDir();
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="settings-stack">
      <strong>{tr('settings_backup_title')}</strong>
      <div className="settings-row-start">
        <button type="button" disabled={busy !== null} onClick={() => void backup()} data-testid="settings-backup">
          {tr('settings_backup')}
        </button>
        <button type="button" disabled={busy !== null} onClick={() => void restore()} data-testid="settings-restore">
          {tr('settings_restore')}
        </button>
        {busy && <progress aria-label={tr(busy === 'backup' ? 'settings_backup' : 'settings_restore')} />}
      </div>
      {status && (
        <p role="status" data-testid="settings-data-status">
          {status}
        </p>
      )}
      {error && (
        <p className="error" data-testid="settings-data-error">
          {error}
        </p>
      )}
      <Retention />
      <VideoIndexing />
      <MemoryIndexHealth />
      <strong>{tr('settings_logs_title')}</strong>
      <div>
        <button type="button" onClick={() => void revealLogs()} data-testid="settings-logs">
          {tr('settings_logs_open')}
        </button>
      </div>
    </div>
  );
}
