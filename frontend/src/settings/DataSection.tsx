// Data: backup and restore of the learner's data, the chat history retention, what the AI chat
// cannot search yet, and the logs.
// Restore replaces what is stored, so it runs only after a confirmation, and neither backup
// nor restore can start while the other runs.
import { useState } from 'react';
import { ask } from '../app/confirm';
import { openDialog, saveDialog } from '../bridge/shell';
import { useT } from '../i18n/useT';
import { conversations } from '../store';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import type { UnindexedVideo } from '../api/search';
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
            title: tr('settings_retention_confirm', { count }),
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
        setStatus(tr('settings_retention_deleted', { count: ids.length }));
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
                  {d === 0 ? tr('settings_retention_off') : tr('settings_retention_after', { n: d })}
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

// The section only reports the state: items are indexed from the library (the row menu, and the
// automatic index of the selected item).
function VideoIndexing() {
  const tr = useT();
  const [state, retry] = useLoader(() => api.search.memoryUnindexedVideos());
  return (
    <div className="settings-field" data-testid="settings-indexing">
      <strong>{tr('settings_index_title')}</strong>
      <Loaded state={state} retry={retry}>
        {(rows) => {
          const { key, count } = indexingStatus(Array.isArray(rows) ? rows : []);
          return <p data-testid="settings-indexing-status">{tr(key, { count })}</p>;
        }}
      </Loaded>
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
      setStatus(`${tr('settings_backup_done')} — ${tr('settings_backup_entries', { count: r.entries })}, ${formatBytes(r.bytes)}`);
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
      setStatus(`${tr('settings_restore_done')} (${tr('settings_restore_files', { count: r.entries_restored })})`);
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
      <strong>{tr('settings_logs_title')}</strong>
      <div>
        <button type="button" onClick={() => void revealLogs()} data-testid="settings-logs">
          {tr('settings_logs_open')}
        </button>
      </div>
    </div>
  );
}
