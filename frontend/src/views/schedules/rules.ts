// The new-task form of the schedules view: its fields, their checks, and the job they make.
import { GRANTABLE_CAPABILITIES, MIN_EVERY_MINUTES, type NewJob, type Schedule } from '../../shared/scheduler';

export const APP_ACTIONS = ['review_due_report', 'weekly_summary', 'db_backup', 'generate_missing_subtitles'] as const;
export type AppAction = (typeof APP_ACTIONS)[number];

export interface JobForm {
  name: string;
  kind: 'action' | 'agent';
  action: AppAction;
  rangeDays: string;
  maxItems: string;
  prompt: string;
  scheduleKind: Schedule['kind'];
  minutes: string;
  hour: string;
  minute: string;
  weekday: string;
  capabilities: string[];
  notify: boolean;
}

export const EMPTY_FORM: JobForm = {
  name: '',
  kind: 'action',
  action: 'review_due_report',
  rangeDays: '7',
  maxItems: '20',
  prompt: '',
  scheduleKind: 'every',
  minutes: '15',
  hour: '9',
  minute: '0',
  weekday: '0',
  capabilities: [],
  notify: true,
};

// Choosing an agent task grants it every ordinary capability; the learner may take some away.
export function withKind(form: JobForm, kind: JobForm['kind']): JobForm {
  return { ...form, kind, capabilities: kind === 'agent' ? [...GRANTABLE_CAPABILITIES] : form.capabilities };
}

const whole = (text: string, lo: number, hi: number): number | null => {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= lo && n <= hi ? n : null;
};

// The message key of the first field that is wrong, or the job to send.
export function jobFromForm(form: JobForm): { error: string } | { job: NewJob } {
  const name = form.name.trim();
  if (!name) return { error: 'sched_name_required' };
  let spec: Record<string, unknown>;
  if (form.kind === 'agent') {
    const prompt = form.prompt.trim();
    if (!prompt) return { error: 'sched_prompt_required' };
    spec = { prompt };
  } else {
    spec = { action: form.action };
    if (form.action === 'weekly_summary') {
      const d = whole(form.rangeDays, 1, 365);
      if (d == null) return { error: 'sched_range_invalid' };
      spec.range_days = d;
    }
    if (form.action === 'generate_missing_subtitles') {
      const m = whole(form.maxItems, 1, 1000);
      if (m == null) return { error: 'sched_max_items_invalid' };
      spec.max_items = m;
    }
  }
  let schedule: Schedule;
  if (form.scheduleKind === 'every') {
    const m = whole(form.minutes, 0, 1_000_000);
    if (m == null) return { error: 'sched_minutes_invalid' };
    if (m < MIN_EVERY_MINUTES) return { error: 'sched_every_too_short' };
    schedule = { kind: 'every', minutes: m };
  } else {
    const hour = whole(form.hour, 0, 23);
    const minute = whole(form.minute, 0, 59);
    if (hour == null || minute == null) return { error: 'sched_time_invalid' };
    if (form.scheduleKind === 'daily') schedule = { kind: 'daily', hour, minute };
    else {
      const weekday = whole(form.weekday, 0, 6);
      if (weekday == null) return { error: 'sched_time_invalid' };
      schedule = { kind: 'weekly', weekday, hour, minute };
    }
  }
  const allowed = new Set<string>(GRANTABLE_CAPABILITIES);
  return {
    job: {
      name,
      kind: form.kind,
      spec,
      schedule,
      capabilities: form.capabilities.filter((c) => allowed.has(c)),
      deliver: form.notify ? ['local'] : [],
    },
  };
}
