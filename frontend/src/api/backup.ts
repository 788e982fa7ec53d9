// Backups of the whole data folder.
import type { Invoke } from './call';

export function backupClient(call: Invoke) {
  return {
    backupCreate: (a: { destPath: string }) => call<{ entries: number; bytes: number }>('backup_create', a),
    backupRestore: (a: { srcPath: string }) => call<{ entries_restored: number }>('backup_restore', a),
  };
}
