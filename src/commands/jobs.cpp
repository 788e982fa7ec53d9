/*
 * Offers the scheduled jobs to callers: listing, creating, switching, deleting and running them,
 * and reading their results. Most handlers make one store call on the shared database. Creation is
 * the longer path, where schedule and spec are parsed and a job is built before anything is
 * stored. Running a job at once leaves the calling thread and answers through a Reply.
 */
#include "commands/jobs.hpp"

#include <chrono>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/frame.hpp"
#include "app/runtime.hpp"
#include "jobs/job.hpp"
#include "jobs/records.hpp"
#include "jobs/run.hpp"
#include "jobs/schedule.hpp"
#include "jobs/store.hpp"

namespace vellumora::commands {
namespace {

// Whole seconds since the Unix epoch from the wall clock, used to build jobs and to stamp
// artifacts as read.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::vector<jobs::ScheduledJob>> sched_list_jobs(AppState& state) {
    return jobs::scheduled_jobs_all(state.db);
}

Result<std::vector<jobs::JobRun>> sched_list_runs(AppState& state, std::string job_id,
                                                  std::int64_t limit) {
    return jobs::scheduled_runs_for_job(state.db, job_id, limit);
}

Result<std::vector<jobs::RunArtifact>> sched_list_artifacts(AppState& state, std::string job_id,
                                                            std::int64_t limit) {
    return jobs::scheduled_artifacts_for_job(state.db, job_id, limit);
}

Result<jobs::ScheduledJob> sched_create_job(AppState& state, std::string name, std::string kind,
                                            std::string spec, std::string schedule,
                                            std::vector<std::string> capabilities,
                                            std::vector<std::string> deliver,
                                            std::int64_t max_tokens) {
    auto when = jobs::parse_schedule(schedule);
    // Handled by hand and not with TRY so that the parser's error gets the prefix "bad schedule".
    if (!when) return fail(Error::wrap("bad schedule", when.error()));
    jobs::JobDraft draft;
    draft.kind = TRY(jobs::parse_agent_spec(kind, spec));
    draft.name = std::move(name);
    // The requested names pass through grantable_of, so the draft holds its result and not the
    // caller's raw list.
    draft.capabilities = jobs::grantable_of(capabilities);
    draft.deliver = std::move(deliver);
    draft.schedule = *when;
    draft.max_tokens = max_tokens;
    auto job = TRY(jobs::build_job(draft, now_seconds()));
    // Comes last, so a bad schedule, spec or draft leaves the store untouched. The job returned is
    // the one built here, not read back.
    TRY(jobs::insert_scheduled_job(state.db, job));
    return job;
}

Result<void> sched_delete_job(AppState& state, std::string id) {
    return jobs::delete_scheduled_job(state.db, id);
}

Result<void> sched_set_job_enabled(AppState& state, std::string id, bool enabled) {
    // The caller learns success or failure and nothing more.
    TRY(jobs::set_scheduled_job_enabled(state.db, id, enabled));
    return {};
}

Result<void> sched_mark_artifact_read(AppState& state, std::string id) {
    TRY(jobs::mark_artifact_read(state.db, id, now_seconds()));
    return {};
}

// The run blocks (provider requests, the backup, subtitle generation), so it goes to the
// blocking pool and answers from there.
void sched_trigger_now(App& app, std::shared_ptr<jobs::JobsState> jobs, Reply<void> reply,
                       std::string id) {
    // The app is captured by reference and must outlive the task, while the shared_ptr keeps the
    // jobs state alive until the run ends.
    app.runtime().spawn_blocking(
        [&app, jobs = std::move(jobs), reply = std::move(reply), id = std::move(id)]() mutable {
            reply(jobs::trigger_now(app, *jobs, id));
        });
}

}  // namespace

void register_jobs_commands(CommandRegistry& r) {
    r.add_sync("sched_list_jobs", {"state"}, sched_list_jobs);
    r.add_sync("sched_list_runs", {"state", "jobId", "limit"}, sched_list_runs);
    r.add_sync(
        "sched_create_job",
        {"state", "name", "kind", "spec", "schedule", "capabilities", "deliver", "maxTokens"},
        sched_create_job);
    r.add_sync("sched_delete_job", {"state", "id"}, sched_delete_job);
    r.add_sync("sched_list_artifacts", {"state", "jobId", "limit"}, sched_list_artifacts);
    r.add_sync("sched_set_job_enabled", {"state", "id", "enabled"}, sched_set_job_enabled);
    r.add_sync("sched_mark_artifact_read", {"state", "id"}, sched_mark_artifact_read);
    r.add_async("sched_trigger_now", {"app", "jobs", "reply", "id"}, sched_trigger_now);
}

}  // namespace vellumora::commands
