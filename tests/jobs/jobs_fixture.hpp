/*
 * Registers a JobsState made from the default hooks with the clock, log, sleep, backup and
 * notification replaced and the agent removed. A derived test can change the hooks further through
 * customise before the state takes them over. Tests then put job rows straight into the store, let
 * the code under test run them, and read the runs, artifacts and log lines back. Runs may go on in
 * other threads, so the clock is atomic and the recorded lines sit behind a lock.
 */
#pragma once
// The scheduled jobs through the headless host on a fresh data folder, with the run's clock,
// standard-error lines and outside work (backup, subtitle pipeline, agent turn, notification)
// in the test's hands.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jobs/run.hpp"
#include "jobs/store.hpp"
#include "media/fixture.hpp"
#include "support/pool_sql.hpp"

namespace vellumora::testing {

class JobsTest : public MediaTest {
  protected:
    void before_setup() override {
        jobs::RunHooks hooks = jobs::default_run_hooks();
        // Read anew on each call, so a test moves the clock by assigning to now.
        hooks.now = [this] { return now.load(); };
        hooks.agent = nullptr;  // no provider: agent runs end "skipped"
        hooks.actions.log = [this](std::string_view line) {
            std::scoped_lock guard(lines_lock);
            logged.emplace_back(line);
        };
        // Any wait shrinks to 5 ms, and false tells the caller that the token was cancelled.
        hooks.actions.sleep = [](std::chrono::milliseconds, const CancelToken& cancel) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return !cancel.cancelled();
        };
        hooks.actions.backup = [this](App&) { return backup_outcome; };
        hooks.notify = [this](App&, const std::string& title, const std::string&) {
            std::scoped_lock guard(lines_lock);
            notified.push_back(title);
            // One channel succeeds and one fails without a text, so a delivery also goes through
            // the failure path.
            return std::vector<jobs::ChannelOutcome>{{"local", true, std::nullopt},
                                                     {"telegram", false, std::nullopt}};
        };
        // Comes last so that a derived test's hooks win over those above, and before the move,
        // after which this set is spent.
        customise(hooks);
        host->app().states().manage(std::make_shared<jobs::JobsState>(std::move(hooks)));
    }
    virtual void customise(jobs::RunHooks&) {}

    jobs::JobsState& jobs_state() { return host->app().states().state<jobs::JobsState>(); }
    App& app() { return host->app(); }

    template <class T, class... A>
    std::optional<T> scalar(std::string_view sql, const A&... args) {
        return pool_scalar<T>(pool(), sql, args...);
    }
    template <class... A>
    void exec(std::string_view sql, const A&... args) {
        pool_exec(pool(), sql, args...);
    }

    // A job row as the store keeps it.
    std::string add_job(const std::string& id, const std::string& kind, const std::string& spec,
                        const std::string& schedule, std::optional<std::int64_t> next,
                        const std::string& deliver = R"(["local"])",
                        const std::string& capabilities = "[]", std::int64_t max_tokens = 100) {
        // Goes past build_job, so tests can store specs and schedules that it would refuse. A next
        // of nullopt leaves the job without a due time.
        jobs::ScheduledJob job;
        job.id = id;
        job.name = "Job " + id;
        job.kind = kind;
        job.spec = spec;
        job.schedule = schedule;
        job.capabilities = capabilities;
        job.deliver = deliver;
        job.max_tokens = max_tokens;
        job.next_run_at = next;
        job.created_at = now;
        job.updated_at = now;
        auto r = jobs::insert_scheduled_job(pool(), job);
        EXPECT_TRUE(r) << r.error().text();
        return id;
    }
    // At most 50 rows; a failed read gives an empty list.
    std::vector<jobs::JobRun> runs(const std::string& id) {
        return jobs::scheduled_runs_for_job(pool(), id, 50).value_or(std::vector<jobs::JobRun>{});
    }
    std::vector<jobs::RunArtifact> artifacts(const std::string& id) {
        return jobs::scheduled_artifacts_for_job(pool(), id, 50)
            .value_or(std::vector<jobs::RunArtifact>{});
    }
    // Copied under the lock, so it may be called while runs are still logging.
    std::vector<std::string> lines() {
        std::scoped_lock guard(lines_lock);
        return logged;
    }

    std::atomic<std::int64_t> now{1'750'000'000};
    backup::AutoBackupOutcome backup_outcome;
    // Held while a hook appends to logged or notified.
    std::mutex lines_lock;
    std::vector<std::string> logged;
    std::vector<std::string> notified;
};

}  // namespace vellumora::testing
