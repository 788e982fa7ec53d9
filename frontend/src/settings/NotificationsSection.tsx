// Notifications: when reminders come, where they are delivered, and a test message. Secrets
// (the bot token, the e-mail password) go out with their own commands and never come back:
// the window learns only whether each is set. A guide in the tour panel explains the channels.
import { useEffect, useState } from 'react';
import { TourPanel } from '../companions/OnboardingTour';
import { NOTIFY_GUIDE_EMAIL_STEP, NOTIFY_GUIDE_STEPS, NOTIFY_GUIDE_TELEGRAM_STEP } from '../companions/tour';
import { useT } from '../i18n/useT';
import { Loaded, errorText, useLoader } from './useLoader';
import { api } from '../api';
import type { NotifySendResult } from '../api/shell';
import './messages';

export const DEFAULT_TIME = '21:00';

// An emptied time field stores the default time rather than nothing.
export function storedTime(v: string): string {
  return v.trim() || DEFAULT_TIME;
}

// What turning the daily reminder on stores: the switch, and the time shown beside it when no
// time was stored yet (the reminders go out only at a stored time).
export function reminderSwitchWrites(on: boolean, timeShown: string, timeStored: boolean): [string, string][] {
  const writes: [string, string][] = [['reminders_enabled', String(on)]];
  if (on && !timeStored) writes.unshift(['reminder_time', timeShown]);
  return writes;
}

function Switch({ label, checked, onChange, testId, disabled = false }: { label: string; checked: boolean; onChange(v: boolean): void; testId: string; disabled?: boolean }) {
  return (
    <label className="settings-check">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} data-testid={testId} />
      <span>{label}</span>
    </label>
  );
}

function TextSetting({ label, value, onSave, testId }: { label: string; value: string; onSave(v: string): void; testId: string }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  return (
    <label className="settings-field">
      <span>{label}</span>
      <input
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => text.trim() !== value && onSave(text.trim())}
        data-testid={testId}
      />
    </label>
  );
}

function SecretField({ channel, isSet, onChanged, onError }: { channel: string; isSet: boolean; onChanged(): void; onError(e: string): void }) {
  const tr = useT();
  const [text, setText] = useState('');
  const save = async () => {
    const value = text.trim();
    if (!value) return;
    try {
      await api.shell.notifySetSecret({ channel, value });
      setText('');
      onChanged();
    } catch (e) {
      onError(errorText(e));
    }
  };
  const clear = async () => {
    try {
      await api.shell.notifyClearSecret({ channel });
      onChanged();
    } catch (e) {
      onError(errorText(e));
    }
  };
  return (
    <div className="settings-field">
      <span>
        {tr(`settings_notify_secret_${channel}`)}{' '}
        <span className="muted" data-testid={`settings-notify-secret-state-${channel}`}>
          {isSet ? tr('settings_key_set') : tr('settings_no_key')}
        </span>
      </span>
      <div className="settings-row">
        <input
          type="password"
          autoComplete="off"
          value={text}
          aria-label={tr(`settings_notify_secret_${channel}`)}
          onChange={(e) => setText(e.target.value)}
          data-testid={`settings-notify-secret-${channel}`}
        />
        <button type="button" disabled={!text.trim()} onClick={() => void save()} data-testid={`settings-notify-secret-save-${channel}`}>
          {isSet ? tr('settings_replace') : tr('settings_save')}
        </button>
        {isSet && (
          <button type="button" onClick={() => void clear()}>
            {tr('settings_clear')}
          </button>
        )}
      </div>
    </div>
  );
}

const WHEN_KEYS = ['reminders_enabled', 'reminder_time', 'streak_nudge_enabled', 'streak_nudge_time'] as const;

export function NotificationsSection() {
  const tr = useT();
  const [guideAt, setGuideAt] = useState<number | null>(null);
  const [when, setWhen] = useState<Record<string, string>>({
    reminders_enabled: 'false',
    reminder_time: DEFAULT_TIME,
    streak_nudge_enabled: 'false',
    streak_nudge_time: DEFAULT_TIME,
  });
  // The keys of `when` read as stored; null until they are read. Until then the controls wait:
  // an edit made before would be shown over by the values read.
  const [stored, setStored] = useState<Set<string> | null>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [due, setDue] = useState<number | null>(null);
  const [error, setError] = useState('');
  const [results, setResults] = useState<NotifySendResult[] | null>(null);
  const [sending, setSending] = useState(false);
  const [status, retryStatus, reload] = useLoader(() => api.shell.notifyStatus());

  useEffect(() => {
    let live = true;
    void Promise.all(WHEN_KEYS.map((key) => api.settings.settingGet({ key }))).then(
      (values) => {
        if (!live) return;
        const next: Record<string, string> = {};
        WHEN_KEYS.forEach((k, i) => (next[k] = values[i] || (k.endsWith('_time') ? DEFAULT_TIME : 'false')));
        setWhen(next);
        const known = new Set<string>(WHEN_KEYS.filter((_, i) => values[i]));
        setStored(known);
        // Reminders switched on before a time was stored: the time shown is the one they keep.
        if (next.reminders_enabled === 'true' && !known.has('reminder_time')) {
          void write('reminder_time', next.reminder_time, false).then((ok) => ok && live && setStored((s) => new Set(s).add('reminder_time')));
        }
      },
      (e) => {
        if (!live) return;
        // Nothing is known to be stored: what the section shows is what a change stores.
        setError(errorText(e));
        setStored(new Set());
      },
    );
    api.shell.remindersGetAutostart().then(
      (v) => live && setAutostart(!!v),
      () => live && setAutostart(false),
    );
    api.vocabulary.srsDueTotal().then(
      (n) => live && setDue(Number(n) || 0),
      () => live && setDue(null),
    );
    return () => {
      live = false;
    };
  }, []);

  const write = async (key: string, value: string, reloadStatus = true) => {
    setError('');
    try {
      await api.settings.settingSet({ key, value });
      if (reloadStatus) reload();
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    }
  };
  const writeWhen = async (key: string, value: string) => {
    const before = when[key];
    setWhen((w) => ({ ...w, [key]: value }));
    if (await write(key, value, false)) {
      setStored((s) => new Set(s).add(key));
      return true;
    }
    setWhen((w) => ({ ...w, [key]: before }));
    return false;
  };
  const toggleReminders = async (on: boolean) => {
    for (const [key, value] of reminderSwitchWrites(on, when.reminder_time, !!stored?.has('reminder_time'))) {
      if (!(await writeWhen(key, value))) return;
    }
  };
  const toggleAutostart = async (enabled: boolean) => {
    setError('');
    try {
      await api.shell.remindersSetAutostart({ enabled });
      setAutostart(enabled);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const sendTest = async () => {
    setSending(true);
    setError('');
    try {
      const r = await api.shell.notifySendTest({ title: tr('settings_notify_test_title'), body: tr('settings_notify_test_body') });
      setResults(Array.isArray(r) ? r : []);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSending(false);
    }
  };

  const timeField = (key: 'reminder_time' | 'streak_nudge_time', label: string) => (
    <label className="settings-field">
      <span>{label}</span>
      <input
        type="time"
        value={when[key]}
        disabled={!stored}
        onChange={(e) => void writeWhen(key, storedTime(e.target.value))}
        data-testid={`settings-notify-${key}`}
      />
    </label>
  );

  return (
    <div className="settings-stack">
      {guideAt !== null && (
        <TourPanel steps={NOTIFY_GUIDE_STEPS} start={guideAt} label={tr('ng_label')} onClose={() => setGuideAt(null)} testId="notify-guide" />
      )}
      <button type="button" className="link settings-row-start" onClick={() => setGuideAt(0)} data-testid="settings-notify-guide">
        {tr('settings_notify_guide')}
      </button>
      <strong>{tr('settings_notify_when')}</strong>
      <Switch
        label={tr('settings_notify_daily')}
        checked={when.reminders_enabled === 'true'}
        disabled={!stored}
        onChange={(v) => void toggleReminders(v)}
        testId="settings-notify-reminders"
      />
      {timeField('reminder_time', tr('settings_notify_reminder_time'))}
      <Switch
        label={tr('settings_notify_streak')}
        checked={when.streak_nudge_enabled === 'true'}
        disabled={!stored}
        onChange={(v) => void writeWhen('streak_nudge_enabled', String(v))}
        testId="settings-notify-streak"
      />
      {timeField('streak_nudge_time', tr('settings_notify_nudge_time'))}
      <Switch
        label={tr('settings_notify_autostart')}
        checked={!!autostart}
        onChange={(v) => void toggleAutostart(v)}
        testId="settings-notify-autostart"
      />
      <strong>{tr('settings_notify_where')}</strong>
      <Loaded state={status} retry={retryStatus}>
        {(st) => (
          <>
            <Switch
              label={tr('settings_notify_local')}
              checked={st.local_enabled !== false}
              onChange={(v) => void write('notify_local_enabled', String(v))}
              testId="settings-notify-local"
            />
            <Switch
              label={tr('settings_notify_telegram')}
              checked={!!st.telegram?.enabled}
              onChange={(v) => void write('notify_telegram_enabled', String(v))}
              testId="settings-notify-telegram"
            />
            <button type="button" className="link settings-row-start" onClick={() => setGuideAt(NOTIFY_GUIDE_TELEGRAM_STEP)} data-testid="settings-notify-guide-telegram">
              {tr('settings_notify_show_me')}
            </button>
            {st.telegram?.enabled && (
              <>
                <SecretField channel="telegram" isSet={!!st.telegram.token_set} onChanged={reload} onError={setError} />
                <TextSetting
                  label={tr('settings_notify_chat_id')}
                  value={st.telegram.chat_id ?? ''}
                  onSave={(v) => void write('notify_telegram_chat_id', v)}
                  testId="settings-notify-chat-id"
                />
              </>
            )}
            <Switch
              label={tr('settings_notify_email')}
              checked={!!st.email?.enabled}
              onChange={(v) => void write('notify_email_enabled', String(v))}
              testId="settings-notify-email"
            />
            <button type="button" className="link settings-row-start" onClick={() => setGuideAt(NOTIFY_GUIDE_EMAIL_STEP)} data-testid="settings-notify-guide-email">
              {tr('settings_notify_show_me')}
            </button>
            {st.email?.enabled && (
              <>
                <TextSetting label={tr('settings_notify_from')} value={st.email.from ?? ''} onSave={(v) => void write('notify_email_from', v)} testId="settings-notify-from" />
                <SecretField channel="email" isSet={!!st.email.password_set} onChanged={reload} onError={setError} />
                <TextSetting label={tr('settings_notify_to')} value={st.email.to ?? ''} onSave={(v) => void write('notify_email_to', v)} testId="settings-notify-to" />
                <div className="settings-row">
                  <TextSetting label={tr('settings_notify_smtp_host')} value={st.email.smtp_host ?? ''} onSave={(v) => void write('notify_email_smtp_host', v)} testId="settings-notify-smtp-host" />
                  <TextSetting label={tr('settings_notify_smtp_port')} value={st.email.smtp_port ?? ''} onSave={(v) => void write('notify_email_smtp_port', v)} testId="settings-notify-smtp-port" />
                </div>
              </>
            )}
          </>
        )}
      </Loaded>
      <div className="settings-row">
        <span>
          {tr('settings_notify_due')} <strong data-testid="settings-notify-due">{due ?? '—'}</strong>
        </span>
        <button type="button" disabled={sending} onClick={() => void sendTest()} data-testid="settings-notify-test">
          {tr('settings_notify_send_test')}
        </button>
      </div>
      {results && (
        <ul className="settings-results" data-testid="settings-notify-results">
          {results.map((r) => (
            <li key={r.channel}>
              {r.channel}: {r.ok ? tr('settings_notify_sent') : r.error || '—'}
            </li>
          ))}
        </ul>
      )}
      {error && (
        <p className="error" role="status" data-testid="settings-notify-error">
          {error}
        </p>
      )}
    </div>
  );
}
