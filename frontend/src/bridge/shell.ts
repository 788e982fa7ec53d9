// The shell's window, web view, app, dialog, updater and process modules, called by their
// "plugin:" names.
import { invoke, type Invoke } from './invoke';
import { listen, type UnlistenFn } from './event';

export const setTitle = (value: string) => invoke<null>('plugin:window|set_title', { value });
export const isFullscreen = () => invoke<boolean>('plugin:window|is_fullscreen', {});
export const setFullscreen = (value: boolean) => invoke<null>('plugin:window|set_fullscreen', { value });
export const setWebviewZoom = (value: number) => invoke<null>('plugin:webview|set_webview_zoom', { value });

// An update the shell offers: its version and release notes.
export interface UpdateOffer {
  version?: string;
  body?: string | null;
}

// The app, updater and process modules over a given invoke (the update service's, a test's).
export function appModules(call: Invoke) {
  return {
    version: () => call<string>('plugin:app|version', {}),
    restart: () => call<null>('plugin:process|restart', {}),
    checkForUpdate: () => call<UpdateOffer | null>('plugin:updater|check', {}),
    // Progress comes as "updater://download-progress" events; the answer ends the installation.
    downloadAndInstall: () => call<null>('plugin:updater|download_and_install', {}),
  };
}

const app = appModules(invoke);
export const getVersion = app.version;
export const restartProcess = app.restart;

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}
export const openDialog = (options: OpenDialogOptions = {}) =>
  invoke<string | string[] | null>('plugin:dialog|open', { options });
export const saveDialog = (options: Omit<OpenDialogOptions, 'multiple' | 'directory'> = {}) =>
  invoke<string | null>('plugin:dialog|save', { options });
export const messageDialog = (message: string, options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {}) =>
  invoke<boolean>('plugin:dialog|message', { message, ...options });

// Links the program was started with ("vellumora://..."), or an empty list.
export async function currentDeepLinks(): Promise<string[]> {
  const links = await invoke<string[] | string | null>('plugin:deep-link|get_current', {});
  if (!links) return [];
  return Array.isArray(links) ? links : [links];
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[] | string>('deep-link://new-url', (e) => {
    const p = e.payload;
    handler(Array.isArray(p) ? p : typeof p === 'string' ? [p] : []);
  });
}

export function onWindowResized(handler: () => void): UnlistenFn {
  window.addEventListener('resize', handler);
  return () => window.removeEventListener('resize', handler);
}
