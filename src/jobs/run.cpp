/*
 * Takes scheduled jobs from the scheduler's tick to the closed run row. scheduler_tick reads the
 * due jobs, moves their next run times on, marks them as running and hands them to
 * JobsState::queue_run; a single drain task then takes the queue one job at a time through
 * run_job. trigger_now reaches run_job too, but on the caller's thread and past the queue. One
 * mutex in JobsState guards the queue, the marks, the active tokens and the stop flag, and it is
 * not held while a job runs.
 */
#include "jobs/run.hpp"

#include <chrono>
#include <cstdio>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "jobs/store.hpp"
#include "shell/notify.hpp"

namespace vellumora::jobs {
namespace {

void log_line(const RunHooks& hooks, const std::string& line) {
    if (hooks.actions.log) {
        hooks.actions.log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// The body cut to the artifact bound at a character boundary.
std::string bounded_body(std::string body) {
    if (body.size() <= kMaxArtifactBytes) return body;
    // Steps back over UTF-8 continuation bytes (10xxxxxx): if a three-byte character starts one
    // byte before the bound, the cut moves back by one and the whole character goes. body[cut]
    // exists because the body is longer than the bound.
    std::size_t cut = kMaxArtifactBytes;
    while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
    body.resize(cut);
    return body;
}

void save_run_report(const db::DbPool& pool, const std::string& job_id, std::int64_t run_id,
                     const std::string& title, const std::string& body, std::int64_t created_at) {
    // An artifact the agent saved during this run takes the place of the automatic report. If the
    // lookup fails the report is inserted all the same.
    const auto recent = scheduled_artifacts_for_job(pool, job_id, 50);
    if (recent) {
        for (const auto& a : *recent) {
            if (a.run_id == run_id) return;  // the agent saved its own
        }
    }
    RunArtifact report{random_uuid_v4(),   job_id,     run_id,      "report", title,
                       bounded_body(body), created_at, std::nullopt};
    (void)insert_scheduled_artifact(pool, report);
}

Result<Report> agent_work(App& app, const RunHooks& hooks, const ScheduledJob& job,
                          std::int64_t run_id, const CancelToken& cancel) {
    const auto spec = parse_strict(job.spec);
    // A malformed spec is tested before the hook, so it ends the run as "error" even while no
    // agent hook is set, which would end it as "skipped".
    if (!spec || !spec->is_object() || !spec->contains("prompt") || !(*spec)["prompt"].is_string())
        return fail("job " + job.id + ": agent spec has no prompt");
    if (!hooks.agent) return fail(std::string(kNoProvider));
    const std::string answer = TRY(hooks.agent(app, job, run_id, cancel));
    return Report{artifact_title(answer, job.name), answer};
}

// A stored next run further ahead than the schedule can put it came from a clock that has since
// been set back; it is recomputed from now.
void pull_in_far_runs(App& app, std::int64_t now) {
    const auto& pool = app.state<AppState>().db;
    const auto jobs = scheduled_jobs_all(pool);
    if (!jobs) return;
    for (const auto& job : *jobs) {
        if (!job.enabled || job.state != "active" || !job.next_run_at) continue;
        const auto schedule = parse_schedule(job.schedule);
        // With now 1000 and a lead of at most 3600, a next run at 4000 stays and one at 10000 is
        // recomputed.
        if (!schedule || *job.next_run_at - now <= max_lead_seconds(*schedule)) continue;
        if (const auto next = next_run_after(*schedule, now)) {
            (void)set_job_next_run(pool, job.id, *next);
        }
    }
}

}  // namespace

RunHooks default_run_hooks() {
    RunHooks h;
    h.now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    h.actions = default_action_hooks();
    h.notify = [](App& app, const std::string& title, const std::string& body) {
        std::vector<ChannelOutcome> out;
        for (auto& r : shell::notify_send(app, title, body)) {
            out.push_back({std::move(r.channel), r.ok, std::move(r.error)});
        }
        return out;
    };
    return h;
}

JobsState::JobsState(RunHooks hooks) : run_hooks(std::move(hooks)) {}

bool JobsState::mark_job_running(const std::string& id) {
    std::scoped_lock guard(lock);
    return running_jobs.insert(id).second;
}

void JobsState::clear_job_running(const std::string& id) {
    std::scoped_lock guard(lock);
    running_jobs.erase(id);
}

void JobsState::queue_run(App& app, ScheduledJob job) {
    bool start = false;
    {
        std::scoped_lock guard(lock);
        // The caller has already marked the job, so a refused one must lose its mark here; no
        // drain will clear it.
        if (stopped) {
            running_jobs.erase(job.id);
            return;
        }
        queue.push_back(std::move(job));
        // Only the call that finds no drain running starts one. The flag changes under the same
        // lock as the queue, so a job pushed while drain is finishing is either taken by it or
        // starts a new one.
        if (!draining) draining = start = true;
    }
    if (start) app.runtime().spawn_blocking([this, &app] { drain(app); });
}

void JobsState::drain(App& app) {
    for (;;) {
        ScheduledJob job;
        CancelToken token;
        std::uint64_t ticket = 0;
        {
            std::scoped_lock guard(lock);
            if (queue.empty() || stopped) {
                draining = false;
                idle.notify_all();
                return;
            }
            job = std::move(queue.front());
            queue.pop_front();
            // Token and ticket are registered under the lock that took the job off the queue, so
            // stop finds the job either queued or active, not in between.
            token = app.cancels().begin("job:" + job.id);
            ticket = ++next_ticket;
            active.emplace(ticket, token);
        }
        run_job(app, *this, job, token);
        leave(ticket);
        // The mark goes last: until the run has ended, a tick that finds the job due again does
        // not queue it twice.
        clear_job_running(job.id);
    }
}

bool JobsState::run_now(App& app, const ScheduledJob& job) {
    std::uint64_t ticket = 0;
    CancelToken token;
    {
        std::scoped_lock guard(lock);
        if (stopped) return false;
        token = app.cancels().begin("job:" + job.id);
        // A manual run sets no mark and may overlap a queued run of the same job, so active is
        // keyed by ticket and not by job id.
        ticket = ++next_ticket;
        active.emplace(ticket, token);
    }
    run_job(app, *this, job, token);
    leave(ticket);
    return true;
}

void JobsState::leave(std::uint64_t ticket) {
    std::scoped_lock guard(lock);
    active.erase(ticket);
    idle.notify_all();
}

void JobsState::stop(std::chrono::milliseconds grace) {
    std::unique_lock guard(lock);
    stopped = true;
    for (const auto& job : queue) running_jobs.erase(job.id);
    queue.clear();
    for (const auto& [ticket, token] : active) token.cancel();
    // The wait releases the lock, which leave and drain need to get through. An empty active map
    // is not enough, because drain still uses this object after leave.
    idle.wait_for(guard, grace, [this] { return active.empty() && !draining; });
}

bool JobsState::clock_went_back(std::int64_t now) {
    std::scoped_lock guard(lock);
    // Ticks at 100, 160 and 90 give true, false and true.
    const bool back = !last_tick || now < *last_tick;
    last_tick = now;
    return back;
}

std::size_t JobsState::active_runs() const {
    std::scoped_lock guard(lock);
    return active.size();
}

void scheduler_tick(App& app, JobsState& jobs, std::int64_t now) {
    const auto& hooks = jobs.hooks();
    const auto& pool = app.state<AppState>().db;
    const auto due = scheduled_jobs_due(pool, now);
    if (!due) {
        log_line(hooks, "[scheduler] due query failed: " + due.error().text());
        return;
    }
    for (const auto& bad : due->unreadable) {
        log_line(hooks, "[scheduler] job " + bad.id + ": cannot read the stored job: " + bad.error +
                            "; disabling the job");
        (void)set_scheduled_job_enabled(pool, bad.id, false);
    }
    // Every due job's next run moves on before any of them is queued.
    std::vector<ScheduledJob> to_run;
    for (const auto& job : due->jobs) {
        const auto schedule = job_schedule(job);
        if (!schedule) {
            log_line(hooks, "[scheduler] " + schedule.error().text() + "; disabling the job");
            (void)set_scheduled_job_enabled(pool, job.id, false);
            continue;
        }
        // Counted from now and not from the stored time, so several missed times lead to one run.
        if (const auto next = next_run_after(*schedule, now)) {
            // If the new time cannot be stored the job is not run: it would still be due and would
            // start again on later ticks.
            if (auto moved = set_job_next_run(pool, job.id, *next); !moved) {
                log_line(hooks, "[scheduler] job " + job.id +
                                    ": cannot advance next_run_at: " + moved.error().text());
                continue;
            }
        }
        if (!jobs.mark_job_running(job.id)) continue;  // its earlier run is still queued or going
        to_run.push_back(job);
    }
    // A run stored far ahead does not show up in the due query, hence the separate pass over all
    // jobs.
    if (jobs.clock_went_back(now)) pull_in_far_runs(app, now);
    for (auto& job : to_run) jobs.queue_run(app, std::move(job));
}

void run_job(App& app, JobsState& jobs, const ScheduledJob& job, const CancelToken& cancel) {
    const auto& hooks = jobs.hooks();
    const auto& pool = app.state<AppState>().db;
    const auto run_id = start_scheduled_run(pool, job.id, hooks.now());
    if (!run_id) {
        log_line(hooks,
                 "[scheduler] job " + job.id + ": cannot open a run row: " + run_id.error().text());
        return;
    }
    Result<Report> outcome = fail("unknown job kind '" + job.kind + "'");
    if (job.kind == "action") {
        const auto action = job_action(job);
        outcome = action ? run_action(app, *action, hooks.actions, cancel)
                         : Result<Report>(std::unexpected(action.error()));
    } else if (job.kind == "agent") {
        outcome = agent_work(app, hooks, job, *run_id, cancel);
    }
    const std::int64_t finish = hooks.now();
    if (!outcome) {
        const std::string& error = outcome.error().text();
        // The whole text must match: agent_run.cpp spells the same message out, and a changed or
        // wrapped text would be recorded as "error".
        const std::string status = error == kNoProvider ? "skipped" : "error";
        log_line(hooks, "[scheduler] job " + job.id + " finished " + status + ": " + error);
        (void)finish_scheduled_run(pool, *run_id, finish, status, std::nullopt, error);
        return;
    }
    save_run_report(pool, job.id, *run_id, outcome->title, outcome->body, finish);
    (void)finish_scheduled_run(pool, *run_id, finish, "ok", outcome->title, std::nullopt);
    // An empty delivery list means no notification. The row is already closed, so a failed channel
    // is logged and leaves the run "ok".
    if (job_deliver_channels(job).empty() || !hooks.notify) return;
    for (const auto& result : hooks.notify(app, outcome->title, outcome->body)) {
        if (result.ok) continue;
        log_line(hooks, "[scheduler] job " + job.id + ": channel '" + result.channel +
                            "' failed: " + result.error.value_or("unknown"));
    }
}

Result<void> trigger_now(App& app, JobsState& jobs, const std::string& id) {
    const auto job = TRY(scheduled_job_get(app.state<AppState>().db, id));
    if (!job) return fail("no such job: " + id);
    TRY(job_schedule(*job));
    if (!jobs.run_now(app, *job)) return fail("the program is closing");
    return {};
}

std::string artifact_title(std::string_view markdown, std::string_view fallback) {
    std::size_t start = 0;
    while (start <= markdown.size()) {
        const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
        std::string_view line = markdown.substr(start, end - start);
        const std::size_t hashes = line.find_first_not_of('#');
        // For "##\n# Plan" the first line holds nothing but hashes and is passed over, and the
        // second gives "Plan".
        line = hashes == std::string_view::npos ? std::string_view() : line.substr(hashes);
        line = trim_unicode_view(line);
        if (!line.empty()) return first_code_points(line, 80);
        // At the last line end equals the size, so start passes it and the loop ends; empty text
        // takes one turn and gives the fallback.
        start = end + 1;
    }
    return std::string(fallback);
}

void close_interrupted(App& app, std::int64_t now) {
    const auto closed = close_interrupted_runs(app.state<AppState>().db, now, kInterrupted);
    if (closed && *closed > 0) {
        std::fprintf(stderr, "[scheduler] closed %lld run(s) the program ended during\n",
                     static_cast<long long>(*closed));
    }
}

}  // namespace vellumora::jobs
