// The settings window's sections rendered against a fake shell bridge.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../store';
import { deferred, installFakeBridge } from '../test/fakes';
import { GeneralSection, languageLabel, resetContentLangsForTests } from './GeneralSection';
import { SETTINGS_SECTIONS, SettingsWindow } from './SettingsWindow';
import { SETTINGS_SECTION_IDS } from '../store/slices/settings';
import { SubtitleSection } from './SubtitleSection';

type Handler = (args: Record<string, unknown>) => unknown;

const langs = [
  { code: 'en', labelEn: 'English', labelNative: 'English' },
  { code: 'es', labelEn: 'Spanish', labelNative: 'Español' },
];
const settings = new Map<string, string>();
const baseHandlers = (): Record<string, Handler> => ({
  'plugin:app|version': () => '0.3.0',
  content_langs: () => langs,
  setting_get: ({ key }) => settings.get(String(key)) ?? null,
  setting_set: ({ key, value }) => void settings.set(String(key), String(value)),
});

beforeEach(() => {
  window.localStorage.clear();
  settings.clear();
  resetContentLangsForTests();
  appStore.setState({ settingsOpen: true, settingsSectionRequest: null, theme: 'system' });
  appStore.getState().resetSubtitleAppearance();
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('language names', () => {
  it.each([
    ['Español', 'Spanish', 'Español (Spanish)'],
    ['English', 'English', 'English'],
    ['', 'Welsh', 'Welsh'],
  ])('%s / %s reads %s', (native, english, shown) => {
    expect(languageLabel(native, english)).toBe(shown);
  });
});

describe('settings window', () => {
  it('opens a section asked for through the store', async () => {
    installFakeBridge(baseHandlers());
    render(<SettingsWindow />);
    act(() => appStore.getState().openSettings('subtitle'));
    expect(await screen.findByTestId('settings-section-subtitle')).toBeTruthy();
    act(() => appStore.getState().openSettings('nowhere'));
    expect(await screen.findByTestId('settings-section-subtitle')).toBeTruthy();
    expect(appStore.getState().settingsSection).toBe('subtitle');
  });

  it('the store knows every section of the window, in order', () => {
    expect(SETTINGS_SECTIONS.map((x) => x.id)).toEqual([...SETTINGS_SECTION_IDS]);
  });

  it('shows the loader error with the back end text and loads again on Retry', async () => {
    let fail = true;
    installFakeBridge({
      ...baseHandlers(),
      'plugin:app|version': () => {
        if (fail) throw 'version unavailable: bridge closed';
        return '0.3.0';
      },
    });
    render(<GeneralSection />);
    const banner = await screen.findByTestId('settings-load-error');
    expect(banner.textContent).toContain("Couldn't load this");
    expect(banner.textContent).toContain('version unavailable: bridge closed');
    fail = false;
    fireEvent.click(screen.getByText('Retry'));
    expect((await screen.findByTestId('settings-version')).textContent).toBe('0.3.0');
  });
});

describe('general section', () => {
  it('shows the stored code disabled until the content languages answer', async () => {
    const list = deferred<typeof langs>();
    settings.set('target_language', 'en');
    installFakeBridge({ ...baseHandlers(), content_langs: () => list.promise });
    render(<GeneralSection />);
    const select = (await screen.findByTestId('settings-study-language')) as HTMLSelectElement;
    await waitFor(() => expect(select.selectedOptions[0]?.textContent).toBe('EN'));
    expect(select.disabled).toBe(true);
    await act(async () => list.resolve(langs));
    await waitFor(() => expect(select.disabled).toBe(false));
    expect([...select.options].map((o) => o.textContent)).toEqual(['English', 'Español (Spanish)']);
  });

  it('stores the study language, and a failed write restores the previous one with the reason', async () => {
    const calls = installFakeBridge(baseHandlers());
    render(<GeneralSection />);
    const select = (await screen.findByTestId('settings-study-language')) as HTMLSelectElement;
    await waitFor(() => expect(select.disabled).toBe(false));
    fireEvent.change(select, { target: { value: 'es' } });
    await waitFor(() => expect(settings.get('target_language')).toBe('es'));
    expect(calls.some((c) => c.cmd === 'setting_set' && c.args.value === 'es')).toBe(true);

    window.__VELLUMORA__ = {
      ...window.__VELLUMORA__!,
      invoke: async (cmd, args = {}) => {
        if (cmd === 'setting_set') throw 'database is locked';
        return baseHandlers()[cmd]?.(args);
      },
    };
    fireEvent.change(select, { target: { value: 'en' } });
    expect((await screen.findByTestId('settings-study-language-error')).textContent).toBe('database is locked');
    expect(select.value).toBe('es');
    expect(settings.get('target_language')).toBe('es');
  });

  it('sets the theme', async () => {
    installFakeBridge(baseHandlers());
    render(<GeneralSection />);
    fireEvent.click(await screen.findByTestId('settings-theme-dark'));
    expect(appStore.getState().theme).toBe('dark');
    expect(window.localStorage.getItem('app-theme')).toBe('dark');
  });
});

describe('subtitle layout section', () => {
  it('stores opacity as a fraction, follows in the preview and resets', () => {
    render(<SubtitleSection />);
    fireEvent.change(screen.getByTestId('settings-sub-opacity'), { target: { value: '25' } });
    fireEvent.change(screen.getByTestId('settings-sub-font-size'), { target: { value: '40' } });
    expect(appStore.getState().subBgAlpha).toBe(0.25);
    expect(JSON.parse(window.localStorage.getItem('sub-appearance')!)).toMatchObject({ bgAlpha: 0.25, fontSize: 40 });
    const preview = screen.getByTestId('settings-sub-preview');
    expect(preview.style.getPropertyValue('--sub-font-size')).toBe('40px');
    expect(preview.style.getPropertyValue('--sub-bg-alpha')).toBe('0.25');
    fireEvent.click(screen.getByText('Reset to defaults'));
    expect(appStore.getState()).toMatchObject({ subBgAlpha: 0.62, subFontSize: 17, subBottomPct: 6 });
    expect(preview.style.getPropertyValue('--sub-font-size')).toBe('17px');
  });
});
