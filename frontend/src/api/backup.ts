// Backups of the whole data folder.
import type { Invoke } from './call';

export function backupClient(call: Invoke) {
  return {
    backupCreate: (a: { destPath: string }) => call<{ path: string; bytes: number; entries: number; included: string[] }>('backup_create', a),
    backupRestore: (a: { srcPath: string }) => call<{ entries_restored: number; previous_state_at: string; requires_restart: boolean }>('backup_restore', a),
  };
}
