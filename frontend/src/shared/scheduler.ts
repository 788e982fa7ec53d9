import type { Invoke } from '../store/appStore';
import { weekdayName } from '../i18n/format';
import { plural, t } from '../i18n/t';
import type { UiLang } from '../i18n/languages';
import { apiOf } from '../api';

export const GRANTABLE_CAPABILITIES = [
  'web_search', 'web_fetch', 'web_crawl', 'read_library', 'read_learner_data',
  'use_skill', 'write_artifact', 'write_study_data', 'notify',
] as const;
// Shown in the schedules view but never granted by the learner there.
export const ELEVATED_CAPABILITIES = ['shell', 'write_file', 'write_skill', 'delete_user_data'] as const;

const LABELLED = new Set<string>([...GRANTABLE_CAPABILITIES, ...ELEVATED_CAPABILITIES]);

export function capabilityLabel(lang: UiLang, cap: string): string {
  return LABELLED.has(cap) ? `${t(lang, `sched_cap_${cap}`)} (${cap})` : cap;
}

export type Schedule =
  | { kind: 'every'; minutes: number }
  | { kind: 'daily'; hour: number; minute: number }
  | { kind: 'weekly'; weekday: number; hour: number; minute: number };

const two = (n: number) => String(n).padStart(2, '0');

export function describeSchedule(lang: UiLang, s: Schedule): string {
  switch (s.kind) {
    case 'every':
      return plural(lang, 'sched_every_minutes', s.minutes, { n: s.minutes });
    case 'daily':
      return t(lang, 'sched_daily_at', { time: `${two(s.hour)}:${two(s.minute)}` });
    case 'weekly': {
      const day = Number.isInteger(s.weekday) && s.weekday >= 0 && s.weekday <= 6 ? s.weekday : 0;
      return t(lang, 'sched_weekly_at', { weekday: weekdayName(lang, day), time: `${two(s.hour)}:${two(s.minute)}` });
    }
  }
}

// A listed job's schedule text, or null for a shape this page does not know.
export function parseSchedule(text: string): Schedule | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (v == null || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const int = (x: unknown, lo: number, hi: number) => typeof x === 'number' && Number.isInteger(x) && x >= lo && x <= hi;
  if (o.kind === 'every' && int(o.minutes, 1, Number.MAX_SAFE_INTEGER)) return { kind: 'every', minutes: o.minutes as number };
  if (o.kind === 'daily' && int(o.hour, 0, 23) && int(o.minute, 0, 59)) return { kind: 'daily', hour: o.hour as number, minute: o.minute as number };
  if (o.kind === 'weekly' && int(o.weekday, 0, 6) && int(o.hour, 0, 23) && int(o.minute, 0, 59))
    return { kind: 'weekly', weekday: o.weekday as number, hour: o.hour as number, minute: o.minute as number };
  return null;
}

export function describeScheduleText(lang: UiLang, text: string): string {
  const s = parseSchedule(text);
  return s ? describeSchedule(lang, s) : t(lang, 'sched_unrecognised');
}

export const MIN_EVERY_MINUTES = 5;

export const NEW_JOB_MAX_TOKENS = 8192;

export interface NewJob {
  name: string;
  kind: string;
  spec: unknown;
  schedule: Schedule;
  capabilities: string[];
  deliver: unknown;
  maxTokens?: number;
}

export function createSchedulerClient(invoke: Invoke) {
  const scheduler = apiOf(invoke).scheduler;
  return {
    listJobs: () => scheduler.schedListJobs(),
    createJob: (job: NewJob) =>
      scheduler.schedCreateJob({
        name: job.name,
        kind: job.kind,
        spec: JSON.stringify(job.spec),
        schedule: JSON.stringify(job.schedule),
        capabilities: job.capabilities,
        deliver: job.deliver,
        maxTokens: job.maxTokens ?? NEW_JOB_MAX_TOKENS,
      }),
    setJobEnabled: (id: string, enabled: boolean) => scheduler.schedSetJobEnabled({ id, enabled }),
    deleteJob: (id: string) => scheduler.schedDeleteJob({ id }),
    triggerNow: (id: string) => scheduler.schedTriggerNow({ id }),
    listRuns: (jobId: string, limit: number) => scheduler.schedListRuns({ jobId, limit }),
    listArtifacts: (jobId: string, limit: number) => scheduler.schedListArtifacts({ jobId, limit }),
    markArtifactRead: (id: string) => scheduler.schedMarkArtifactRead({ id }),
  };
}
