// What the frame starts when it mounts, each for the life of the frame: the back-end events it
// answers, the files opened with the program, the streak and provider state, and the registered
// companions. Failures of this background work never stop the frame.
import { useEffect } from 'react';
import { emitPageEvent, subscribe } from '../bridge/event';
import { currentDeepLinks, isFullscreen, onOpenUrl, setFullscreen } from '../bridge/shell';
import { appStore, conversations } from '../store';
import { PROVIDERS } from '../store/providers';
import { frameExtensions } from '../shared/extensions';
import { api } from '../api';
import { contactSupport } from '../shared/contactSupport';

export async function takeOpenedFiles(): Promise<void> {
  try {
    const files = await api.shell.takeOpenedFiles();
    if (!Array.isArray(files) || files.length === 0) return;
    const s = appStore.getState();
    s.setPendingOpenedFiles([...s.pendingOpenedFiles, ...files]);
    s.setCurrentView('library');
    s.setLibView('player');
  } catch {
    /* nothing was handed over */
  }
}

// Milliseconds from `now` to 00:00:02 local time of the next day.
export function msUntilNextDay(now: Date): number {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 0, 0, 2, 0);
  return next.getTime() - now.getTime();
}

function offerDeepLinks(urls: string[]): void {
  for (const url of urls) {
    for (const ext of frameExtensions()) {
      try {
        if (ext.deepLink?.(url)) break;
      } catch (e) {
        console.warn(`deep-link handler ${ext.id} failed:`, e);
      }
    }
  }
}

export function useFrameEvents(): void {
  useEffect(() => {
    const stops: (() => void)[] = [];
    const on = <T,>(event: string, handler: (payload: T) => void) =>
      stops.push(subscribe<T>(event, (e) => handler(e.payload), (err) => console.warn(`listen ${event} failed:`, err)));
    const s = () => appStore.getState();

    on<unknown>('navigate', (payload) => {
      if (payload !== 'dashboard') return;
      s().setCurrentView('library');
      s().setLibView('dashboard');
    });
    on('menu:open-file', () => {
      s().setCurrentView('library');
      s().setLibView('player');
      s().requestOpenFile();
    });
    on('menu:show-shortcuts', () => emitPageEvent('shortcut-overlay:open'));
    on('menu:contact-support', () => void contactSupport());
    on('menu:toggle-fullscreen', () => {
      isFullscreen()
        .then((fs) => setFullscreen(!fs).then(() => s().setIsFullscreen(!fs)))
        // A window that cannot change its fullscreen state stays as it is, which the learner sees.
        .catch(() => {});
    });
    on<unknown>('conversations-purged', (ids) => {
      if (Array.isArray(ids)) conversations.forgetConversations(ids.map(String));
    });
    on('opened-files', () => void takeOpenedFiles());
    // Files dropped on the window: the shell has already recorded them as picked; the library
    // adds them as it adds opened files.
    on<{ paths?: unknown }>('drag-drop', (payload) => {
      const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
      if (paths.length === 0) return;
      s().setPendingOpenedFiles([...s().pendingOpenedFiles, ...paths]);
      s().setCurrentView('library');
      s().setLibView('player');
    });
    void takeOpenedFiles();

    // The streak at mount, on every focus and just after each local midnight; the progression
    // whenever today's count or the goal flag changes.
    void s().refreshStreak();
    const onFocus = () => void s().refreshStreak();
    window.addEventListener('focus', onFocus);
    stops.push(() => window.removeEventListener('focus', onFocus));
    let midnight: ReturnType<typeof setTimeout>;
    const arm = () => {
      midnight = setTimeout(() => {
        void s().refreshStreak();
        arm();
      }, msUntilNextDay(new Date()));
    };
    arm();
    stops.push(() => clearTimeout(midnight));
    stops.push(
      appStore.subscribe((next, prev) => {
        const a = next.streak;
        const b = prev.streak;
        if (a !== b && (a?.todayCount !== b?.todayCount || a?.goalMetToday !== b?.goalMetToday)) void s().refreshProgression();
      }),
    );

    void (async () => {
      await s().loadProviderStatus();
      for (const p of PROVIDERS) await s().loadProviderModels(p);
    })();

    currentDeepLinks()
      .then(offerDeepLinks)
      .catch((e) => console.warn('deep-link listener unavailable:', e));
    let ended = false;
    onOpenUrl(offerDeepLinks).then(
      (stop) => (ended ? stop() : stops.push(stop)),
      (e) => console.warn('deep-link listener unavailable:', e),
    );

    for (const ext of frameExtensions()) {
      try {
        const stop = ext.mount?.();
        if (stop) stops.push(stop);
      } catch (e) {
        console.warn(`frame extension ${ext.id} failed to start:`, e);
      }
    }

    return () => {
      ended = true;
      for (const stop of stops.splice(0)) stop();
    };
  }, []);
}
