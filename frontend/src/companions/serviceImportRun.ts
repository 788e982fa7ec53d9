// Wires the service import to the page: its own address once at start (the query is removed
// afterwards, so a reload does not import again) and every deep link as it arrives.
import { invoke } from '../bridge/invoke';
import { translate } from '../i18n/t';
import { appStore } from '../store';
import { importRequestFrom, stageImport, type ImportRequest } from './serviceImport';
import './messages';

function run(req: ImportRequest): void {
  const s = () => appStore.getState();
  void stageImport(req, {
    invoke,
    tr: (key, params, count) => translate(s().uiLang, key, params, count),
    stage: (p) => s().setPendingImport(p),
    notify: (message, kind) => s().notify(message, kind),
    now: () => Date.now(),
    lang: s().uiLang,
  });
}

export function importFromPageAddress(): void {
  const req = importRequestFrom(window.location.href);
  if (!req) return;
  try {
    window.history.replaceState(window.history.state, '', window.location.pathname + window.location.hash);
  } catch {
    /* the address keeps its query; the import still runs once */
  }
  run(req);
}

export function takeImportLink(url: string): boolean {
  const req = importRequestFrom(url);
  if (!req) return false;
  run(req);
  return true;
}
