// The notifications section against a fake shell bridge: the default time for an emptied
// field, secrets sent on their own channel and never written as settings, and the per-channel
// results of a test message.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { appStore } from '../store';
import { NotificationsSection } from './NotificationsSection';

type Handler = (args: Record<string, unknown>) => unknown;
let settings: Map<string, string>;
let secrets: Map<string, string>;
let calls: { cmd: string; args: Record<string, unknown> }[];

function install(extra: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    setting_get: ({ key }) => settings.get(String(key)) ?? null,
    setting_set: ({ key, value }) => void settings.set(String(key), String(value)),
    reminders_get_autostart: () => false,
    srs_due_total: () => 7,
    notify_status: () => ({
      local_enabled: settings.get('notify_local_enabled') !== 'false',
      telegram: { enabled: settings.get('notify_telegram_enabled') === 'true', chat_id: '', token_set: secrets.has('telegram') },
      email: { enabled: false, from: '', to: '', smtp_host: '', smtp_port: '', password_set: secrets.has('email') },
    }),
    notify_set_secret: ({ channel, value }) => void secrets.set(String(channel), String(value)),
    notify_clear_secret: ({ channel }) => void secrets.delete(String(channel)),
    notify_send_test: () => [
      { channel: 'local', ok: true },
      { channel: 'email', ok: false, error: 'missing: app password' },
    ],
    ...extra,
  };
  window.__VELLUMORA__ = {
    invoke: async (cmd, args = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `${cmd}: not available in this build`;
      return h(args);
    },
    listen: async () => () => {},
  };
}

beforeEach(() => {
  settings = new Map();
  secrets = new Map();
  calls = [];
});
afterEach(() => {
  cleanup();
  delete window.__VELLUMORA__;
});

describe('notifications section', () => {
  it('stores the default time when the reminder time is emptied, and shows the due count', async () => {
    settings.set('reminder_time', '08:30');
    install();
    render(<NotificationsSection />);
    const time = (await screen.findByTestId('settings-notify-reminder_time')) as HTMLInputElement;
    await waitFor(() => expect(time.value).toBe('08:30'));
    fireEvent.change(time, { target: { value: '' } });
    await waitFor(() => expect(settings.get('reminder_time')).toBe('21:00'));
    expect(time.value).toBe('21:00');
    expect(screen.getByTestId('settings-notify-due').textContent).toBe('7');
  });

  it.each([
    ['no time stored', {}, true, [['reminder_time', '21:00'], ['reminders_enabled', 'true']]],
    ['a time stored', { reminder_time: '08:30' }, true, [['reminders_enabled', 'true']]],
    // Switched on before a time was stored: the time shown is stored when the section reads so.
    ['reminders on and no time stored', { reminders_enabled: 'true' }, false, [['reminder_time', '21:00'], ['reminders_enabled', 'false']]],
    ['reminders on at a time stored', { reminders_enabled: 'true', reminder_time: '08:30' }, false, [['reminders_enabled', 'false']]],
  ])('with %s, reminders on store the time shown when none was stored', async (_, stored, on, writes) => {
    for (const [k, v] of Object.entries(stored)) settings.set(k, v);
    install();
    render(<NotificationsSection />);
    const sw = (await screen.findByTestId('settings-notify-reminders')) as HTMLInputElement;
    await waitFor(() => expect(sw.disabled).toBe(false));
    fireEvent.click(sw);
    await waitFor(() => expect(sw.checked).toBe(on));
    await waitFor(() => expect(calls.filter((c) => c.cmd === 'setting_set').map((c) => [c.args.key, c.args.value])).toEqual(writes));
  });

  it('offers the reminder controls only once the stored values are read', async () => {
    let answer!: () => void;
    const read = new Promise<void>((r) => (answer = r));
    settings.set('reminder_time', '08:30');
    install({ setting_get: async ({ key }) => (await read, settings.get(String(key)) ?? null) });
    render(<NotificationsSection />);
    const time = screen.getByTestId('settings-notify-reminder_time') as HTMLInputElement;
    const ids = ['settings-notify-reminders', 'settings-notify-reminder_time', 'settings-notify-streak', 'settings-notify-streak_nudge_time'];
    expect(ids.map((id) => (screen.getByTestId(id) as HTMLInputElement).disabled)).toEqual([true, true, true, true]);
    answer();
    await waitFor(() => expect(time.value).toBe('08:30'));
    expect(ids.map((id) => (screen.getByTestId(id) as HTMLInputElement).disabled)).toEqual([false, false, false, false]);
  });

  it('sends the bot token trimmed on its own channel, empties the field and only says "Key set"', async () => {
    settings.set('notify_telegram_enabled', 'true');
    install();
    render(<NotificationsSection />);
    const field = (await screen.findByTestId('settings-notify-secret-telegram')) as HTMLInputElement;
    expect(field.type).toBe('password');
    expect(screen.getByTestId('settings-notify-secret-state-telegram').textContent).toBe('No key');
    fireEvent.change(field, { target: { value: '  123:abc  ' } });
    fireEvent.click(screen.getByTestId('settings-notify-secret-save-telegram'));
    await waitFor(() => expect(screen.getByTestId('settings-notify-secret-state-telegram').textContent).toBe('Key set'));
    expect(secrets.get('telegram')).toBe('123:abc');
    expect((screen.getByTestId('settings-notify-secret-telegram') as HTMLInputElement).value).toBe('');
    expect(calls.filter((c) => c.cmd === 'setting_set').some((c) => String(c.args.value).includes('123:abc'))).toBe(false);
  });

  it('lists each channel of the test message, and a failed write shows its text', async () => {
    install({ setting_set: () => { throw 'disk full'; } });
    render(<NotificationsSection />);
    fireEvent.click(await screen.findByTestId('settings-notify-test'));
    const list = await screen.findByTestId('settings-notify-results');
    expect(list.textContent).toContain('local: Sent');
    expect(list.textContent).toContain('email: missing: app password');
    const sw = screen.getByTestId('settings-notify-reminders') as HTMLInputElement;
    fireEvent.click(sw);
    expect((await screen.findByTestId('settings-notify-error')).textContent).toBe('disk full');
    await waitFor(() => expect(sw.checked).toBe(false));
  });

  // The desktop shows the test message as the page words it: in the language of the window.
  it.each([
    ['en', 'Reminders', 'Test notification from Vellumora.'],
    ['ko', '알림', 'Vellumora에서 보낸 테스트 알림이에요.'],
    ['zh', '提醒', '来自 Vellumora 的测试通知。'],
    ['ja', 'リマインダー', 'Vellumora からのテスト通知です。'],
    ['it', 'Promemoria', 'Notifica di prova da Vellumora.'],
  ] as const)('sends the test message in the interface language (%s)', async (lang, title, body) => {
    appStore.getState().setUiLang(lang);
    install();
    render(<NotificationsSection />);
    fireEvent.click(await screen.findByTestId('settings-notify-test'));
    await screen.findByTestId('settings-notify-results');
    expect(calls.find((c) => c.cmd === 'notify_send_test')?.args).toEqual({ title, body });
    appStore.getState().setUiLang('en');
  });

  it('tells the guide in the tour panel; "Show me how" opens it at its channel', async () => {
    install();
    render(<NotificationsSection />);
    fireEvent.click(screen.getByTestId('settings-notify-guide'));
    expect(screen.getByTestId('notify-guide-title').textContent).toBe('What are reminders?');
    fireEvent.click(screen.getByTestId('notify-guide-next'));
    expect(screen.getByTestId('notify-guide-title').textContent).toBe('Where reminders show up');
    fireEvent.click(screen.getByTestId('notify-guide-skip'));
    expect(screen.queryByTestId('notify-guide')).toBeNull();

    fireEvent.click(await screen.findByTestId('settings-notify-guide-telegram'));
    expect(screen.getByTestId('notify-guide-title').textContent).toBe('Set up Telegram (optional)');
    expect(screen.getByTestId('notify-guide').querySelectorAll('ol.tour-numbered li')).toHaveLength(4);
    fireEvent.click(screen.getByTestId('notify-guide-skip'));
    fireEvent.click(screen.getByTestId('settings-notify-guide-email'));
    expect(screen.getByTestId('notify-guide-title').textContent).toBe('Set up email (optional)');
    expect(screen.getByTestId('notify-guide-next').textContent).toBe('Get started');
    expect(localStorage.getItem('app-onboarding-seen-v1')).toBeNull();
  });
});
