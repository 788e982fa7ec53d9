// The frame's hold on the window: title, theme, full screen, zoom, the subtitle-appearance
// variables and the settings shortcut.
import { useEffect } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { isFullscreen, setTitle, setWebviewZoom, onWindowResized } from '../bridge/shell';
import { appStore, useApp } from '../store';
import { SUB_FONT_FAMILIES } from '../store/subAppearance';
import { browserStorage } from '../store/storage';
import { readZoom } from '../keyboard/zoom';
import { useWindowKeys } from '../shared/useWindowKeys';

export const PRODUCT_NAME = 'Vellumora';

export function windowTitle(layout: 'library' | 'player', mediaTitle: string | null | undefined): string {
  return layout === 'player' && mediaTitle ? `${mediaTitle} — ${PRODUCT_NAME}` : PRODUCT_NAME;
}

export function resolvedTheme(theme: string, prefersDark: boolean): 'light' | 'dark' {
  if (theme === 'light' || theme === 'dark') return theme;
  return prefersDark ? 'dark' : 'light';
}

export function storedZoom(): number {
  return readZoom(browserStorage());
}

const isMac = () => typeof navigator !== 'undefined' && /Mac/.test(navigator.platform);

export function useWindowIntegration(): void {
  const theme = useApp((s) => s.theme);
  const layout = useApp((s) => (s.currentView === 'library' ? 'library' : 'player'));
  const mediaTitle = useApp((s) => s.selectedMedia?.title ?? null);

  useEffect(() => {
    const media = window.matchMedia?.('(prefers-color-scheme: dark)');
    const apply = () => {
      document.documentElement.dataset.theme = resolvedTheme(theme, !!media?.matches);
    };
    apply();
    if (theme !== 'system' || !media) return;
    media.addEventListener('change', apply);
    return () => media.removeEventListener('change', apply);
  }, [theme]);

  useEffect(() => {
    // The title is cosmetic; the window keeps its last one.
    setTitle(windowTitle(layout, mediaTitle)).catch(() => {});
  }, [layout, mediaTitle]);

  useEffect(() => {
    const zoom = storedZoom();
    // The page stays at the default zoom, which the learner can change again.
    if (zoom !== 1) setWebviewZoom(zoom).catch(() => {});
  }, []);

  // The store's full-screen flag follows the window when the learner leaves full screen by other
  // means (the window manager, Escape in a media element).
  useEffect(
    () =>
      onWindowResized(() => {
        if (!appStore.getState().isFullscreen) return;
        isFullscreen()
          .then((on) => {
            if (!on) appStore.getState().setIsFullscreen(false);
          })
          // Unread, the stored state stays fullscreen until the next resize asks again.
          .catch(() => {});
      }),
    [],
  );

  // Dialogs and menus move the focus by script (Tab kept inside, arrows), which the web view
  // does not count as keyboard focus; the ring then follows the last kind of input instead.
  useWindowKeys(
    {
      keydown: (e) => {
        if (!e.ctrlKey && !e.metaKey && !e.altKey) document.documentElement.dataset.keyboard = '1';
      },
    },
    { capture: true },
  );
  useEffect(() => {
    const root = document.documentElement;
    const onPointer = () => delete root.dataset.keyboard;
    window.addEventListener('pointerdown', onPointer, true);
    return () => window.removeEventListener('pointerdown', onPointer, true);
  }, []);

  useWindowKeys({
    keydown: (e) => {
      const mod = isMac() ? e.metaKey : e.ctrlKey;
      if (!mod || e.key !== ',') return;
      e.preventDefault();
      const s = appStore.getState();
      if (s.settingsOpen) s.closeSettings();
      else s.openSettings();
    },
  });

  const sub = useApp(
    useShallow((s) => [s.subFontSize, s.subBottomPct, s.subBgAlpha, s.subFontFamily, s.mediaSubAppearance] as const),
  );
  useEffect(() => {
    const [size, bottom, alpha, family, own] = sub;
    const root = document.documentElement.style;
    const f = (own?.fontFamily ?? family) as keyof typeof SUB_FONT_FAMILIES;
    root.setProperty('--sub-font-size', `${own?.fontSize ?? size}px`);
    root.setProperty('--sub-bottom', `${own?.bottomPct ?? bottom}%`);
    root.setProperty('--sub-bg-alpha', String(own?.bgAlpha ?? alpha));
    root.setProperty('--sub-font-family', SUB_FONT_FAMILIES[f] ?? SUB_FONT_FAMILIES.system);
  }, sub);
}

export { isMac };
