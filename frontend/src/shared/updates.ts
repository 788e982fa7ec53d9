// The update service: the check ("plugin:updater|check") and the installation with its download
// progress, published into the store's update phase. The shell downloads, verifies the signature
// and replaces the program; the page only shows where it is.
import { appModules } from '../bridge/shell';
import type { Invoke } from '../store/slices/context';
import type { UpdatePhase } from '../store/slices/updates';

export const UPDATE_PROGRESS_EVENT = 'updater://download-progress';
const MIB = 1024 * 1024;

interface ProgressEvent {
  event?: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

export interface UpdateDeps {
  invoke: Invoke;
  listen: (event: string, handler: (payload: ProgressEvent) => void) => Promise<() => void>;
  phase: () => UpdatePhase;
  setPhase: (phase: UpdatePhase) => void;
  log?: (...args: unknown[]) => void;
}

// The whole percent shown for a download, or the whole MiB without a total.
export function progressMark(downloaded: number, total: number | null): number {
  if (total && total > 0) return Math.min(100, Math.floor((downloaded / total) * 100));
  return Math.floor(downloaded / MIB);
}

export function createUpdateService(deps: UpdateDeps) {
  const log = deps.log ?? ((...a: unknown[]) => console.warn(...a));
  const shell = appModules(deps.invoke);
  let installing = false;

  async function checkForUpdate({ silent = false }: { silent?: boolean } = {}): Promise<void> {
    if (!silent) deps.setPhase({ kind: 'checking' });
    try {
      const offer = await shell.checkForUpdate();
      if (offer && typeof offer.version === 'string') {
        deps.setPhase({ kind: 'available', version: offer.version, notes: offer.body ?? '' });
        return;
      }
      if (silent) {
        deps.setPhase({ kind: 'idle' });
        return;
      }
      const version = await shell.version();
      deps.setPhase({ kind: 'up-to-date', version });
    } catch (e) {
      log('[updater] update check skipped:', e);
      deps.setPhase(silent ? { kind: 'idle' } : { kind: 'error' });
    }
  }

  async function installUpdate(): Promise<void> {
    const known = deps.phase();
    if (installing || known.kind !== 'available') return;
    installing = true;
    const version = known.version;
    let downloaded = 0;
    let total: number | null = null;
    let lastMark = -1;
    const publish = () => {
      const mark = progressMark(downloaded, total);
      if (mark === lastMark) return;
      lastMark = mark;
      deps.setPhase({ kind: 'downloading', version, downloaded, total });
    };
    let stop: (() => void) | null = null;
    try {
      stop = await deps.listen(UPDATE_PROGRESS_EVENT, (p) => {
        if (p?.event === 'Started') {
          downloaded = 0;
          const length = p.data?.contentLength;
          total = typeof length === 'number' && length > 0 ? length : null;
          lastMark = -1;
          publish();
        } else if (p?.event === 'Progress') {
          downloaded += p.data?.chunkLength ?? 0;
          publish();
        } else if (p?.event === 'Finished') {
          deps.setPhase({ kind: 'installing', version });
        }
      });
      await shell.downloadAndInstall();
      deps.setPhase({ kind: 'restarting' });
      await shell.restart();
    } catch (e) {
      log('[updater] install failed:', e);
      deps.setPhase({ kind: 'error' });
    } finally {
      stop?.();
      installing = false;
    }
  }

  return { checkForUpdate, installUpdate };
}
