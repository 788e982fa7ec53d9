#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The scheduled jobs' commands: sched_list_jobs, sched_list_runs, sched_create_job,
// sched_delete_job, sched_list_artifacts, sched_set_job_enabled, sched_mark_artifact_read (all
// synchronous) and sched_trigger_now (asynchronous: it answers once the run has ended).
void register_jobs_commands(CommandRegistry& r);

}  // namespace vellumora::commands
