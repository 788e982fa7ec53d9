// The scheduler's tick and the runs of jobs, through the headless host with the run's clock and
// outside work in the test's hands.

#include "jobs/run.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "jobs/area.hpp"
#include "jobs_fixture.hpp"
#include "shell/reminders.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBackup = R"({"action":"db_backup"})";
constexpr const char* kEvery30 = R"({"kind":"every","minutes":30})";

// Backups that take as long as the test says, recording what the store held when each began.
class HeldRuns : public JobsTest {
  protected:
    void customise(jobs::RunHooks& hooks) override {
        hooks.actions.backup = [this](App&) {
            // Recorded before the run counts as running, so a test that sees it running also
            // sees what the store held.
            {
                std::scoped_lock guard(lines_lock);
                // One sum over all jobs shows whether each had its next time set; with no jobs it
                // is null and counts as 0.
                next_runs_seen.push_back(
                    scalar<std::int64_t>("SELECT SUM(next_run_at) FROM scheduled_jobs")
                        .value_or(0));
            }
            const int inside = ++running;
            max_running = std::max(max_running.load(), inside);
            wait_until([this] { return release.load(); }, 10s);
            --running;
            backup::AutoBackupOutcome out;
            out.kind = backup::AutoBackupOutcome::Kind::Written;
            out.path = "/tmp/auto/vellumora-auto-7.zip";
            return out;
        };
        // An agent turn that ends when cancelled, or after 20 s at the latest, so a test can tell
        // by the time taken whether the cancel arrived.
        hooks.agent = [this](App&, const jobs::ScheduledJob&, std::int64_t,
                             const CancelToken& cancel) -> Result<std::string> {
            agent_started = true;
            wait_until([&] { return cancel.cancelled(); }, 20s);
            return fail("The turn was cancelled.");
        };
    }
    void TearDown() override {
        // Held backups must be let go before the base tears down, or they would wait out their 10
        // s limit.
        release = true;
        JobsTest::TearDown();
    }
    // Counts rows that have ended in any way, errors included.
    std::size_t finished(const std::string& id) {
        std::size_t n = 0;
        for (const auto& r : runs(id)) n += r.status != "running";
        return n;
    }

    std::atomic<int> running{0};
    std::atomic<int> max_running{0};
    std::atomic<bool> release{false};
    std::atomic<bool> agent_started{false};
    std::vector<std::int64_t> next_runs_seen;
};

TEST_F(HeldRuns, DueJobsMoveOnFirstAndRunOneAtATime) {
    // The first two are overdue by 10 s and 5 s, but their next times count from the tick: now +
    // 30 * 60 each. "later" stays at now + 600, which gives the sum checked below.
    add_job("a", "action", kBackup, kEvery30, now - 10);
    add_job("b", "action", kBackup, kEvery30, now - 5);
    add_job("later", "action", kBackup, kEvery30, now + 600);
    // The tick returns without waiting for the runs it starts, so the test can go on while the
    // first backup is held.
    jobs::scheduler_tick(app(), jobs_state(), now);
    ASSERT_TRUE(wait_until([&] { return running.load() == 1; }));
    // Both due jobs had moved on before the first run began.
    EXPECT_EQ(next_runs_seen.at(0), 2 * (now + 1800) + now + 600);

    // Still running (or queued) when due again: that occurrence is dropped; "later" is due now.
    now += 1800;
    // "a" and "b" are due again at exactly this time, and "later" has been due for 1200 s.
    jobs::scheduler_tick(app(), jobs_state(), now);
    release = true;
    ASSERT_TRUE(wait_until([&] { return finished("a") + finished("b") + finished("later") == 3; }));
    // The log and the notifications are read next, so the runs must be over as a whole and not
    // just have finished rows.
    ASSERT_TRUE(wait_until([&] { return jobs_state().active_runs() == 0; }));
    EXPECT_EQ(max_running.load(), 1);
    EXPECT_EQ(runs("a").size(), 1u);
    EXPECT_EQ(runs("b").size(), 1u);
    EXPECT_EQ(runs("a")[0].summary, "Backup created");
    EXPECT_EQ(artifacts("a").at(0).body_md, "# Backup\n\nWrote `vellumora-auto-7.zip`.");
    EXPECT_EQ(artifacts("a")[0].kind, "report");
    // Delivered: the failed channel is named with "unknown" for its missing text.
    EXPECT_NE(std::find(lines().begin(), lines().end(),
                        "[scheduler] job a: channel 'telegram' failed: unknown"),
              lines().end());
    EXPECT_EQ(notified.size(), 3u);
}

TEST_F(HeldRuns, ExitCancelsTheRunUnderWayAndDropsTheQueued) {
    // The agent job has been due longer, so it goes first and the other waits behind it.
    add_job("agent", "agent", R"({"prompt":"x"})", kEvery30, now - 10);
    add_job("queued", "action", kBackup, kEvery30, now - 5);
    jobs::scheduler_tick(app(), jobs_state(), now);
    // Without this wait, stop could come before the turn began, and there would be no run under
    // way to cancel.
    ASSERT_TRUE(wait_until([&] { return agent_started.load(); }));
    const auto started = std::chrono::steady_clock::now();
    jobs::stop(app());
    // Well below the 20 s at which the hook gives up by itself, so the cancel must have ended the
    // turn.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    ASSERT_EQ(runs("agent").size(), 1u);
    EXPECT_EQ(runs("agent")[0].status, "error");
    EXPECT_EQ(runs("agent")[0].error, "The turn was cancelled.");
    // A run dropped from the queue gets no row, while the cancelled one is closed with its error
    // by the time stop returns.
    EXPECT_TRUE(runs("queued").empty());
    EXPECT_FALSE(jobs_state().run_now(app(), {}));
}

TEST_F(JobsTest, RestartClosesRowsLeftRunning) {
    // With no next time this job cannot come due, so the only row is the one opened below.
    add_job("a", "action", kBackup, kEvery30, std::nullopt);
    ASSERT_TRUE(jobs::start_scheduled_run(pool(), "a", now - 100));
    AreaContext ctx{app(), dir->path(), {}, nullptr, std::nullopt, false};
    ASSERT_TRUE(jobs::start(ctx));
    const auto row = runs("a").at(0);
    EXPECT_EQ(row.status, "error");
    EXPECT_EQ(row.error, "interrupted: the program ended during the run");
    EXPECT_EQ(row.finished_at, now.load());
    EXPECT_NE(host->app().states().state<shell::RemindersState>().scheduler_tick(), nullptr);
}

TEST_F(JobsTest, MissedRunsBadSchedulesAndClockChanges) {
    // Daily times are local, so the zone must be fixed for 09:00 to fall one hour before now.
    ScopedTz zone("Europe/Berlin");
    // 2025-06-13 10:00 CEST; the daily 09:00 job was last due three days before.
    now = 1'749'801'600;
    add_job("daily", "action", R"({"action":"review_due_report"})",
            R"({"kind":"daily","hour":9,"minute":0})", now - 3 * 86'400 - 3600);
    add_job("bad", "action", kBackup, R"({"kind":"hourly"})", now - 60);
    // Written under a clock 2 h ahead of now.
    add_job("every", "action", R"({"action":"review_due_report"})", kEvery30,
            now + 2 * 3600 + 1800);
    // Long overdue but disabled below, so it gets its run from the later tick, after it is enabled
    // again.
    add_job("paused", "action", R"({"action":"review_due_report"})", kEvery30, now - 999'999);
    ASSERT_TRUE(jobs::set_scheduled_job_enabled(pool(), "paused", false));

    jobs::scheduler_tick(app(), jobs_state(), now);
    ASSERT_TRUE(
        wait_until([&] { return runs("daily").size() == 1 && runs("daily")[0].finished_at; }));
    // The missed days give a single run, and today's 09:00 has passed, so the next is tomorrow at
    // 09:00, 23 hours on.
    EXPECT_EQ((*jobs::scheduled_job_get(pool(), "daily"))->next_run_at, now + 23 * 3600);
    // The stored now + 9000 lay further ahead than one interval of 1800 s, so the tick brought it
    // back to now + 1800.
    EXPECT_EQ((*jobs::scheduled_job_get(pool(), "every"))->next_run_at, now + 1800);
    const auto bad = *jobs::scheduled_job_get(pool(), "bad");
    EXPECT_EQ(bad->state, "paused");
    EXPECT_FALSE(bad->enabled);
    EXPECT_TRUE(runs("bad").empty());
    const auto logged = lines();
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(
        logged[0].starts_with("[scheduler] job bad: bad schedule: unknown variant `hourly`"))
        << logged[0];
    EXPECT_TRUE(logged[0].ends_with("; disabling the job"));

    // Resumed after a long pause: due at once.
    ASSERT_TRUE(jobs::set_scheduled_job_enabled(pool(), "paused", true));
    now += 60;
    jobs::scheduler_tick(app(), jobs_state(), now);
    ASSERT_TRUE(wait_until([&] { return runs("paused").size() == 1; }));
    // The hooks point into this fixture, so no run may be left when the test ends.
    ASSERT_TRUE(wait_until([&] { return jobs_state().active_runs() == 0; }));
}

TEST_F(JobsTest, AgentJobsWithoutAProviderAreSkipped) {
    // An empty prompt is still a string and gets past the spec; the missing agent hook is what
    // ends the run as "skipped".
    add_job("g", "agent", R"({"prompt":""})", kEvery30, now, "[]");
    ASSERT_TRUE(jobs::trigger_now(app(), jobs_state(), "g"));
    const auto row = runs("g").at(0);
    EXPECT_EQ(row.status, "skipped");
    EXPECT_EQ(row.error, "scheduler: no LLM provider configured");
    EXPECT_EQ(row.summary, std::nullopt);
    EXPECT_EQ(lines().back(),
              "[scheduler] job g finished skipped: scheduler: no LLM provider configured");
    // The manual run leaves next_run_at alone.
    EXPECT_EQ((*jobs::scheduled_job_get(pool(), "g"))->next_run_at, now.load());
}

TEST(ArtifactTitle, FirstLineLeftAfterHashes) {
    // Only hashes at the very start of a line are stripped, so "  # Heading" keeps its hash, and
    // no space is needed after them. Lines with nothing left are passed over, the fallback serves
    // when no line remains, and 100 letters are cut to 80.
    const struct {
        std::string markdown;
        std::string title;
    } cases[] = {
        {"## Weekly digest\nbody", "Weekly digest"},
        {"  # Heading", "# Heading"},
        {"\n###\n  \n#\n", "fallback"},
        {"", "fallback"},
        {"### " + std::string(100, 'x'), std::string(80, 'x')},
        {"#\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(jobs::artifact_title(c.markdown, "fallback"), c.title);
}

}  // namespace
}  // namespace vellumora::testing
