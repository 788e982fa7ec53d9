// Interface preferences, the layout and view shown, files handed over, and the frame's windows.
import { isUiLang, type UiLang } from '../../i18n/languages';
import type { KeyValueStorage } from '../storage';
import type { SliceCreator } from './context';

export type Theme = 'light' | 'dark' | 'system';
export type LibView = 'player' | 'chat' | 'card-study' | 'notes' | 'speaker' | 'dashboard' | 'schedules';

export interface ApplicationSlice {
  theme: Theme;
  uiLang: UiLang;
  autoUpdate: boolean;
  currentView: string;
  libView: LibView;
  navExpanded: boolean;
  // Whether the library has shown items once while the page lives: navigation expands then,
  // unless the learner chose.
  navExpandedForItems: boolean;
  pendingOpenedFiles: string[];
  openFileRequest: number;
  openFileConsumed: number;
  isFullscreen: boolean;
  agentFeedback: unknown;
  settingsOpen: boolean;
  settingsSectionRequest: string | null;
  setTheme(theme: Theme): void;
  setUiLang(lang: UiLang): void;
  setAutoUpdate(on: boolean): void;
  setCurrentView(view: string): void;
  setLibView(view: LibView): void;
  setNavExpanded(on: boolean): void;
  expandNavForItems(): void;
  setPendingOpenedFiles(paths: string[]): void;
  clearPendingOpenedFiles(): void;
  requestOpenFile(): void;
  consumeOpenFileRequest(): void;
  setIsFullscreen(on: boolean): void;
  openAgentFeedback(payload: unknown): void;
  closeAgentFeedback(): void;
  openSettings(section?: string): void;
  clearSettingsSectionRequest(): void;
  closeSettings(): void;
}

// "app-nav-expanded" when set; otherwise a learner who has used the program before (any of
// these keys stored) starts expanded and a brand-new one collapsed.
export function initialNavExpanded(storage: KeyValueStorage): boolean {
  try {
    const v = storage.getItem('app-nav-expanded');
    if (v === '1') return true;
    if (v === '0') return false;
    return ['app-onboarding-seen-v1', 'app-theme', 'app-lang'].some((k) => storage.getItem(k) != null);
  } catch {
    return true;
  }
}

function readTheme(storage: KeyValueStorage): Theme {
  const v = storage.getItem('app-theme');
  return v === 'light' || v === 'dark' ? v : 'system';
}

function readUiLang(storage: KeyValueStorage): UiLang {
  const v = storage.getItem('app-lang');
  return isUiLang(v) ? v : 'en';
}

export const createApplicationSlice: SliceCreator<ApplicationSlice> = ({ set, get, storage }) => ({
  theme: readTheme(storage),
  uiLang: readUiLang(storage),
  autoUpdate: storage.getItem('app-auto-update') !== 'false',
  currentView: 'library',
  libView: 'player',
  navExpanded: initialNavExpanded(storage),
  navExpandedForItems: false,
  pendingOpenedFiles: [],
  openFileRequest: 0,
  openFileConsumed: 0,
  isFullscreen: false,
  agentFeedback: null,
  settingsOpen: false,
  settingsSectionRequest: null,
  setTheme: (theme) => {
    set({ theme });
    storage.setItem('app-theme', theme);
  },
  setUiLang: (uiLang) => {
    set({ uiLang });
    storage.setItem('app-lang', uiLang);
  },
  setAutoUpdate: (on) => {
    set({ autoUpdate: on });
    storage.setItem('app-auto-update', on ? 'true' : 'false');
  },
  setCurrentView: (currentView) => set({ currentView }),
  setLibView: (libView) => set({ libView }),
  setNavExpanded: (on) => {
    set({ navExpanded: on });
    storage.setItem('app-nav-expanded', on ? '1' : '0');
  },
  expandNavForItems: () => {
    if (get().navExpandedForItems) return;
    set(storage.getItem('app-nav-expanded') == null ? { navExpandedForItems: true, navExpanded: true } : { navExpandedForItems: true });
  },
  setPendingOpenedFiles: (pendingOpenedFiles) => set({ pendingOpenedFiles }),
  clearPendingOpenedFiles: () => set({ pendingOpenedFiles: [] }),
  requestOpenFile: () => set({ openFileRequest: get().openFileRequest + 1 }),
  consumeOpenFileRequest: () => set({ openFileConsumed: get().openFileRequest }),
  setIsFullscreen: (isFullscreen) => set({ isFullscreen }),
  openAgentFeedback: (payload) => {
    get().videoEl?.pause();
    set({ agentFeedback: payload });
  },
  closeAgentFeedback: () => set({ agentFeedback: null }),
  openSettings: (section) => set({ settingsOpen: true, settingsSectionRequest: section ?? null }),
  clearSettingsSectionRequest: () => set({ settingsSectionRequest: null }),
  closeSettings: () => set({ settingsOpen: false }),
});
