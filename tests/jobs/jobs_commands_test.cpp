// The sched_* commands through the headless host, as the schedules view calls them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

#include "jobs_fixture.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

class JobsCommands : public JobsTest {
  protected:
    // Gives the complete arguments of a valid job, with overrides laid over them. The spec and
    // schedule are passed as JSON text, not as nested objects.
    json create_args(json overrides = json::object()) {
        json args = {{"name", "Morning review"},
                     {"kind", "action"},
                     {"spec", R"({"action":"review_due_report"})"},
                     {"schedule", R"({"kind":"daily","hour":9,"minute":0})"},
                     {"capabilities", json::array()},
                     {"deliver", json::array({"local"})},
                     {"maxTokens", 8192}};
        // Whole values are replaced, not merged: an array given for capabilities takes the place
        // of the default one.
        args.update(overrides);
        return args;
    }
};

TEST_F(JobsCommands, CreateRefusesInOrder) {
    // Where a case is wrong in two ways, the expected text shows which check comes first: "every
    // day" with kind "Agent" reports the schedule, not the kind.
    const struct {
        json overrides;
        std::string error;  // the whole text, or its beginning when it ends in "…"
    } cases[] = {
        {{{"schedule", R"({"kind":"every","minutes":3})"}}, "interval must be at least 5 minutes"},
        {{{"schedule", "every day"}, {"kind", "Agent"}}, "bad schedule: …"},
        {{{"kind", "Agent"}}, "unknown job kind 'Agent'"},
        {{{"kind", "agent"}, {"spec", R"({"prompt":"  "})"}},
         "prompt is required for an agent job"},
        {{{"spec", R"({"action":"weekly_summary"})"}},
         "bad action spec: missing field `range_days`"},
        {{{"name", " "}}, "name is required"},
    };
    for (const auto& c : cases) {
        const std::string got = error("sched_create_job", create_args(c.overrides));
        if (c.error.ends_with("…")) {
            // The ellipsis is three bytes in UTF-8, so cutting 3 leaves "bad schedule: " to
            // compare.
            EXPECT_TRUE(got.starts_with(c.error.substr(0, c.error.size() - 3))) << got;
        } else {
            EXPECT_EQ(got, c.error);
        }
    }
    // No refused call may leave a row behind.
    EXPECT_EQ(ok("sched_list_jobs"), json::array());
}

TEST_F(JobsCommands, CreateAnswersTheStoredJob) {
    // "shell" is left out of the stored capabilities without failing the call.
    const auto job =
        ok("sched_create_job", create_args({{"kind", "agent"},
                                            {"spec", R"({"prompt":"Plan my week"})"},
                                            {"capabilities", {"read_learner_data", "shell"}},
                                            {"deliver", json::array()}}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : job.items()) keys.push_back(k);
    // The raw text is needed for the field order, since nlohmann::json sorts object keys when it
    // parses.
    const auto raw = call("sched_list_jobs").body;
    EXPECT_TRUE(raw.starts_with(R"([{"id":")")) << raw;
    const std::string order[] = {
        "\"name\"",      "\"kind\"",      "\"spec\"",     "\"schedule\"", "\"capabilities\"",
        "\"deliver\"",   "\"maxTokens\"", "\"enabled\"",  "\"state\"",    "\"nextRunAt\"",
        "\"lastRunAt\"", "\"createdAt\"", "\"updatedAt\""};
    std::size_t at = 0;
    for (const auto& key : order) {
        // Each search starts where the last key was found, so a key that comes too early is missed
        // and fails the test. Quotes inside the stored spec and schedule are escaped, so the
        // "kind" in the schedule text cannot match.
        const auto found = raw.find(key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found;
    }
    // The id and the 13 keys above.
    EXPECT_EQ(job.size(), 14u);
    // Lists and objects inside a job come back as JSON text, so these compare strings.
    EXPECT_EQ(job["capabilities"], R"(["read_learner_data"])");
    EXPECT_EQ(job["deliver"], "[]");
    EXPECT_EQ(job["spec"], R"({"prompt":"Plan my week"})");
    EXPECT_EQ(job["schedule"], R"({"kind":"daily","hour":9,"minute":0})");
    EXPECT_EQ(job["enabled"], true);
    EXPECT_EQ(job["state"], "active");
    EXPECT_TRUE(job["lastRunAt"].is_null());
    EXPECT_TRUE(job["nextRunAt"].is_number_integer());
    // The answer to the create call equals the listed job, field for field.
    EXPECT_EQ(ok("sched_list_jobs").at(0), job);
}

TEST_F(JobsCommands, PauseDeleteListsAndRead) {
    const std::string id = ok("sched_create_job", create_args())["id"];
    EXPECT_TRUE(ok("sched_set_job_enabled", {{"id", id}, {"enabled", false}}).is_null());
    EXPECT_EQ(ok("sched_list_jobs")[0]["state"], "paused");
    EXPECT_TRUE(ok("sched_set_job_enabled", {{"id", id}, {"enabled", true}}).is_null());
    EXPECT_EQ(ok("sched_list_jobs")[0]["state"], "active");
    // An unknown id is not an error for enabling, marking read or deleting; the second delete
    // below answers null as well.
    EXPECT_TRUE(ok("sched_set_job_enabled", {{"id", "nobody"}, {"enabled", true}}).is_null());

    EXPECT_TRUE(ok("sched_trigger_now", {{"id", id}}).is_null());
    EXPECT_EQ(ok("sched_list_runs", {{"jobId", id}, {"limit", 0}}), json::array());
    // The manual run is over when the trigger answers, so its row and report can be read without
    // waiting.
    const auto run = ok("sched_list_runs", {{"jobId", id}, {"limit", 10}}).at(0);
    EXPECT_EQ(run["status"], "ok");
    EXPECT_EQ(run["summary"], "Nothing due");
    const auto art = ok("sched_list_artifacts", {{"jobId", id}, {"limit", 10}}).at(0);
    EXPECT_EQ(art["bodyMd"], "# Review queue\n\nNothing is due right now.");
    EXPECT_TRUE(art["readAt"].is_null());
    EXPECT_TRUE(ok("sched_mark_artifact_read", {{"id", art["id"]}}).is_null());
    EXPECT_TRUE(ok("sched_list_artifacts", {{"jobId", id}, {"limit", 1}})[0]["readAt"].is_number());
    EXPECT_TRUE(ok("sched_mark_artifact_read", {{"id", "nobody"}}).is_null());

    EXPECT_TRUE(ok("sched_delete_job", {{"id", id}}).is_null());
    EXPECT_TRUE(ok("sched_delete_job", {{"id", id}}).is_null());
    EXPECT_EQ(ok("sched_list_jobs"), json::array());
    // Deleting the job takes its runs and artifacts with it.
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM scheduled_runs"), 0);
    EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM scheduled_artifacts"), 0);
}

// A negative limit lists every row, also beyond the 500 a positive limit stops at.
TEST_F(JobsCommands, NegativeLimitListsEverything) {
    const std::string id = ok("sched_create_job", create_args())["id"];
    // Makes 501 runs with start times 1 to 501, one more than the cap, so the time of a row tells
    // its place.
    exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501) "
        "INSERT INTO scheduled_runs (job_id, started_at, status) SELECT ?1, i, 'ok' FROM n",
        id);
    // One artifact for each run, which takes over the run's time so that both lists can be checked
    // alike.
    exec(
        "INSERT INTO scheduled_artifacts (id, job_id, run_id, kind, title, body_md, created_at) "
        "SELECT 'a' || id, job_id, id, 'report', 'Report', '', started_at FROM scheduled_runs");
    for (const std::string name : {"sched_list_runs", "sched_list_artifacts"}) {
        const std::string time = name == "sched_list_runs" ? "startedAt" : "createdAt";
        // The smallest 64-bit value is included because it cannot be negated without overflow.
        for (const std::int64_t limit :
             {std::int64_t{-1}, std::int64_t{-500}, std::numeric_limits<std::int64_t>::min()}) {
            const auto all = ok(name, {{"jobId", id}, {"limit", limit}});
            ASSERT_EQ(all.size(), 501u) << name << " " << limit;
            // Newest first: 501 down to 1.
            EXPECT_EQ(all.front()[time], 501) << name;
            EXPECT_EQ(all.back()[time], 1) << name;
        }
        EXPECT_EQ(ok(name, {{"jobId", id}, {"limit", 600}}).size(), 500u) << name;
        EXPECT_EQ(ok(name, {{"jobId", id}, {"limit", 2}}).size(), 2u) << name;
    }
}

TEST_F(JobsCommands, TriggerRefusals) {
    EXPECT_EQ(error("sched_trigger_now", {{"id", "nobody"}}), "no such job: nobody");
    // Written straight to the store, because the create command refuses such a schedule.
    add_job("h", "action", R"({"action":"db_backup"})", R"({"kind":"hourly"})", now);
    EXPECT_TRUE(error("sched_trigger_now", {{"id", "h"}}).starts_with("job h: bad schedule: "));
    // The schedule is checked before a run is opened, so no row appears.
    EXPECT_TRUE(runs("h").empty());
    // A run that fails still answers null; the row holds the error.
    add_job("g", "agent", R"({"prompt":42})", R"({"kind":"every","minutes":30})", now);
    EXPECT_TRUE(ok("sched_trigger_now", {{"id", "g"}}).is_null());
    ASSERT_EQ(runs("g").size(), 1u);
    EXPECT_EQ(runs("g")[0].status, "error");
    // A prompt that is not a string counts as none. The spec is read before the provider is looked
    // for; otherwise this run would end "skipped", as the fixture has no agent hook.
    EXPECT_EQ(runs("g")[0].error, "job g: agent spec has no prompt");
}

}  // namespace
}  // namespace vellumora::testing
