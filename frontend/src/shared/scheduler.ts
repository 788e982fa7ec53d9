import type { Invoke } from '../store/appStore';
import { t } from '../i18n/t';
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
      return t(lang, 'sched_every_minutes', { n: s.minutes });
    case 'daily':
      return t(lang, 'sched_daily_at', { time: `${two(s.hour)}:${two(s.minute)}` });
    case 'weekly': {
      const day = Number.isInteger(s.weekday) && s.weekday >= 0 && s.weekday <= 6 ? s.weekday : 0;
      return t(lang, 'sched_weekly_at', { weekday: t(lang, `weekday_${day}`), time: `${two(s.hour)}:${two(s.minute)}` });
    }
  }
}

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
    setJobEnabled: (id: number, enabled: boolean) => scheduler.schedSetJobEnabled({ id, enabled }),
    deleteJob: (id: number) => scheduler.schedDeleteJob({ id }),
    triggerNow: (id: number) => scheduler.schedTriggerNow({ id }),
    listRuns: (jobId: number, limit: number) => scheduler.schedListRuns({ jobId, limit }),
    listArtifacts: (jobId: number, limit: number) => scheduler.schedListArtifacts({ jobId, limit }),
    markArtifactRead: (id: number) => scheduler.schedMarkArtifactRead({ id }),
  };
}
