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

export function schedulerClient(call: Invoke) {
  return {
    schedCreateJob: (a: NewJobArgs) => call<unknown>('sched_create_job', a),
    schedDeleteJob: (a: { id: number }) => call<null>('sched_delete_job', a),
    schedListArtifacts: (a: { jobId: number; limit: number }) => call<unknown[]>('sched_list_artifacts', a),
    schedListJobs: () => call<unknown[]>('sched_list_jobs', {}),
    schedListRuns: (a: { jobId: number; limit: number }) => call<unknown[]>('sched_list_runs', a),
    schedMarkArtifactRead: (a: { id: number }) => call<null>('sched_mark_artifact_read', a),
    schedSetJobEnabled: (a: { id: number; enabled: boolean }) => call<null>('sched_set_job_enabled', a),
    schedTriggerNow: (a: { id: number }) => call<unknown>('sched_trigger_now', a),
  };
}
