// The sign-in gate and the frame, rendered with the real store, sign-in service and account
// client against a fake shell bridge.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ShellBridge } from '../bridge/invoke';

type Handler = (args: Record<string, unknown>) => unknown;

function installBridge(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  let nextId = 1;
  const listeners = new Map<number, { event: string; handler: (e: { event: string; id: number; payload: unknown }) => void }>();
  const bridge: ShellBridge = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return h(args);
    },
    listen: async (event, handler) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return () => void listeners.delete(id);
    },
  };
  window.__VELLUMORA__ = bridge;
  const emit = (event: string, payload: unknown) => {
    for (const [id, l] of listeners) if (l.event === event) l.handler({ event, id, payload });
  };
  return { calls, emit };
}

// A signed-in session as the page stores it, valid for an hour from now.
const storedSession = () =>
  JSON.stringify({
    access_token: 'header.payload.sig',
    refresh_token: 'r1',
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    user: { id: 'u1', email: 'a@b.test', aud: 'authenticated', role: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '' },
  });

const baseHandlers = (stored: string | null): Record<string, Handler> => ({
  auth_token_get: () => stored,
  auth_token_set: () => null,
  auth_token_clear: () => null,
  'plugin:window|set_title': () => null,
  'plugin:deep-link|get_current': () => null,
  take_opened_files: () => [],
  clear_cloud_token_cache: () => null,
});

async function renderApp() {
  vi.resetModules();
  const { default: App } = await import('./App');
  return render(<App />);
}

// Transforming the application's module graph the first time is slow on a loaded machine;
// done once up front, with time of its own, the tests below measure only the page.
beforeAll(async () => {
  await import('./App');
}, 120000);

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

// The first render loads the application module and the account client.
describe('sign-in gate', { timeout: 15000 }, () => {
  it('shows the sign-in dialog to a learner without a session', async () => {
    installBridge(baseHandlers(null));
    await renderApp();
    const dialog = await screen.findByTestId('signin-dialog');
    expect(dialog.textContent).toContain('Welcome');
    expect(dialog.textContent).toContain('Sign in to use Vellumora. Your local library stays on this device.');
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Continue with Kakao',
      'Continue with Google',
      'Continue with Apple',
      'Get login link',
    ]);
    expect(screen.getByTestId('signin-message').textContent).toBe('We never share your email address.');
    const submit = screen.getByTestId('signin-email-submit') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(screen.getByTestId('signin-email'), { target: { value: 'a@b.test' } });
    expect(submit.disabled).toBe(false);
    expect(screen.queryByTestId('library-frame')).toBeNull();
  });

  it('shows the library frame for a stored session and switches views', async () => {
    const bridge = installBridge(baseHandlers(storedSession()));
    await renderApp();
    await screen.findByTestId('library-frame', {}, { timeout: 4000 });
    // The view's module loads lazily: a busy machine takes longer than the default second.
    expect(within(await screen.findByTestId('view-player', {}, { timeout: 10000 })).getByRole('heading', { level: 1 }).textContent).toBe('Player List');
    fireEvent.click(screen.getByTestId('nav-notes'));
    expect(within(await screen.findByTestId('view-notes', {}, { timeout: 10000 })).getByRole('heading', { level: 1 }).textContent).toBe('Notes');
    expect(screen.getByTestId('nav-notes').getAttribute('aria-current')).toBe('page');
    expect(bridge.calls.find((c) => c.cmd === 'plugin:window|set_title')?.args).toEqual({ value: 'Vellumora' });

    // "navigate" to the dashboard is honoured; any other payload changes nothing.
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'take_opened_files')).toBe(true));
    await act(async () => bridge.emit('navigate', 'settings'));
    expect(screen.getByTestId('view-notes')).toBeTruthy();
    await act(async () => bridge.emit('navigate', 'dashboard'));
    expect(within(await screen.findByTestId('view-dashboard', {}, { timeout: 10000 })).getByRole('heading', { level: 1 }).textContent).toBe('Dashboard');
  }, 30000);
});

describe('interface language', { timeout: 30000 }, () => {
  const stored = storedSession;
  // The modules of the run just rendered: the same store and catalogue the page uses.
  const page = async () => ({ ...(await import('../store')), ...(await import('../i18n/messages')) });
  const heading = async (view: string) => within(await screen.findByTestId(`view-${view}`, {}, { timeout: 10000 })).getByRole('heading', { level: 1 }).textContent;

  it('changes the open window at once, and the next start opens in the language chosen', async () => {
    installBridge(baseHandlers(stored()));
    await renderApp();
    const { appStore } = await page();
    fireEvent.click(await screen.findByTestId('nav-notes', {}, { timeout: 4000 }));
    expect(await heading('notes')).toBe('Notes');

    await act(async () => appStore.getState().setUiLang('ko'));
    expect(await heading('notes')).toBe('노트');
    expect(screen.getByTestId('sidebar').getAttribute('aria-label')).toBe('메인');
    expect(document.documentElement.lang).toBe('ko');
    expect(window.localStorage.getItem('app-lang')).toBe('ko');

    // A restart: the page is loaded anew over the same storage.
    cleanup();
    installBridge(baseHandlers(stored()));
    await renderApp();
    expect((await page()).appStore.getState().uiLang).toBe('ko');
    expect((await screen.findByTestId('sidebar', {}, { timeout: 4000 })).getAttribute('aria-label')).toBe('메인');
    await waitFor(() => expect(document.documentElement.lang).toBe('ko'));
  });
});
