#pragma once
// Scheduled jobs happening: the tick that the reminders loop ends each pass with, the queue of
// runs it starts (one at a time, in the order they were queued), the run of one job and the
// manual run of sched_trigger_now.
//
// The tick only queries and writes next run times and queues runs; it never waits for a run.
// Runs are blocking work on the runtime's blocking pool. Each run takes a cancel token under
// "job:{id}"; stop() drops queued runs, cancels the runs under way and waits for them, so a run
// cut off by the exit closes its row "error" rather than staying "running".
//
// Standard-error lines begin "[scheduler] ". JobsState is safe from any thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/cancel.hpp"
#include "core/result.hpp"
#include "jobs/actions.hpp"
#include "jobs/job.hpp"

namespace vellumora {
class App;
}

namespace vellumora::jobs {

inline constexpr std::string_view kNoProvider = "scheduler: no LLM provider configured";
inline constexpr std::string_view kInterrupted = "interrupted: the program ended during the run";

struct ChannelOutcome {
    std::string channel;
    bool ok = false;
    std::optional<std::string> error;
};

struct RunHooks {
    std::function<std::int64_t()> now;  // Unix seconds
    ActionHooks actions;
    // An agent job's unattended turn (the job's prompt, its granted tools); the final answer.
    std::function<Result<std::string>(App& app, const ScheduledJob& job, std::int64_t run_id,
                                      const CancelToken& cancel)>
        agent;
    std::function<std::vector<ChannelOutcome>(App& app, const std::string& title,
                                              const std::string& body)>
        notify;
};
// The program's: the system clock, default_action_hooks, no agent (every agent run ends
// "skipped" with kNoProvider until one is set), the shell's notify_send.
[[nodiscard]] RunHooks default_run_hooks();

class JobsState {
  public:
    explicit JobsState(RunHooks hooks);
    JobsState(const JobsState&) = delete;
    JobsState& operator=(const JobsState&) = delete;

    [[nodiscard]] const RunHooks& hooks() const { return run_hooks; }

    // The set of job ids whose tick-started run is queued or under way.
    bool mark_job_running(const std::string& id);
    void clear_job_running(const std::string& id);

    // Queues a tick-started run; runs go one at a time in queue order. Ignored after stop().
    void queue_run(App& app, ScheduledJob job);
    // Runs the job now on the calling thread, outside the queue (false after stop()).
    bool run_now(App& app, const ScheduledJob& job);

    // Drops the queued runs, cancels the runs under way and waits up to `grace` for them to end.
    // Later runs are refused. Idempotent.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // Records the tick's time: true on the first tick and whenever the clock went back since the
    // last one (only then can a stored next run lie further ahead than its schedule allows).
    bool clock_went_back(std::int64_t now);
    // Runs under way (queued ones not counted).
    [[nodiscard]] std::size_t active_runs() const;

  private:
    void drain(App& app);
    bool enter(const std::string& job_id, CancelToken& token, App& app);
    void leave(std::uint64_t ticket);

    RunHooks run_hooks;
    mutable std::mutex lock;
    std::condition_variable idle;
    std::set<std::string> running_jobs;
    std::deque<ScheduledJob> queue;
    bool draining = false;
    bool stopped = false;
    std::uint64_t next_ticket = 0;
    std::optional<std::int64_t> last_tick;
    std::map<std::uint64_t, CancelToken> active;  // runs under way, by ticket
};

// One pass of the scheduler at `now` (Unix seconds); see the .cpp for the steps. A stored next
// run further ahead than the schedule allows (the clock was set back) is recomputed from now.
void scheduler_tick(App& app, JobsState& jobs, std::int64_t now);

// One run of the job, recorded in its own row; returns when it has ended.
void run_job(App& app, JobsState& jobs, const ScheduledJob& job, const CancelToken& cancel);

// sched_trigger_now: "no such job: {id}", "job {id}: bad schedule: {error}", a database error,
// else null once the run has ended (its outcome is in its row).
[[nodiscard]] Result<void> trigger_now(App& app, JobsState& jobs, const std::string& id);

// The first line that keeps something once its leading '#' and surrounding white space are
// gone, cut to 80 characters; `fallback` when none does.
[[nodiscard]] std::string artifact_title(std::string_view markdown, std::string_view fallback);

// Closes the rows left "running" by an earlier process (kInterrupted).
void close_interrupted(App& app, std::int64_t now);

}  // namespace vellumora::jobs
