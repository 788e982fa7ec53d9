// The agent's scheduled jobs, their runs and their artifacts. A job's spec and schedule travel
// as JSON texts.
import type { Invoke } from './call';

export type NewJobArgs = {
  name: string;
  kind: string;
  spec: string;
  schedule: string;
  capabilities: string[];
  deliver: unknown;
  maxTokens: number;
};

// A job as listed: its spec, schedule, capabilities and delivery as JSON texts; times in Unix
// seconds.
export interface ScheduledJob {
  id: string;
  name: string;
  kind: string;
  spec: string;
  schedule: string;
  capabilities: string;
  deliver: string;
  maxTokens: number;
  enabled: boolean;
  state: string;
  nextRunAt: number | null;
  lastRunAt: number | null;
  createdAt: number;
  updatedAt: number;
}

export interface JobRun {
  id: number;
  jobId: string;
  startedAt: number;
  finishedAt: number | null;
  status: string;
  summary: string | null;
  error: string | null;
  tokens: number;
}

export interface RunArtifact {
  id: string;
  jobId: string;
  runId: number;
  kind: string;
  title: string;
  bodyMd: string;
  createdAt: number;
  readAt: number | null;
}

export function schedulerClient(call: Invoke) {
  return {
    schedCreateJob: (a: NewJobArgs) => call<ScheduledJob>('sched_create_job', a),
    schedDeleteJob: (a: { id: string }) => call<null>('sched_delete_job', a),
    schedListArtifacts: (a: { jobId: string; limit: number }) => call<RunArtifact[]>('sched_list_artifacts', a),
    schedListJobs: () => call<ScheduledJob[]>('sched_list_jobs', {}),
    schedListRuns: (a: { jobId: string; limit: number }) => call<JobRun[]>('sched_list_runs', a),
    schedMarkArtifactRead: (a: { id: string }) => call<null>('sched_mark_artifact_read', a),
    schedSetJobEnabled: (a: { id: string; enabled: boolean }) => call<null>('sched_set_job_enabled', a),
    schedTriggerNow: (a: { id: string }) => call<null>('sched_trigger_now', a),
  };
}
