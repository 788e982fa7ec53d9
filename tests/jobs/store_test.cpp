/*
 * Exercises the storage of scheduled jobs, their runs and their artifacts against a database with
 * the final schema. Jobs are inserted through the store itself, while raw SQL makes the rows its
 * functions would not normally produce, such as an unreadable one. Runs and artifacts hang off a
 * job: a run needs an existing job, and deleting the job takes both with it.
 */
#include "jobs/store.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::jobs {
namespace {

class JobStore : public testing::FinalSchemaDb {
  protected:
    // Inserts a job that differs from the others just in id, next run and creation time. The
    // checks are EXPECT because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    ScheduledJob add(std::string id, std::optional<std::int64_t> next, std::int64_t created = 1) {
        ScheduledJob job;
        job.id = std::move(id);
        // Built from job.id, since the parameter was moved from on the line above.
        job.name = "job " + job.id;
        job.kind = "action";
        job.spec = R"({"action":"db_backup"})";
        job.schedule = R"({"kind":"every","minutes":30})";
        job.capabilities = "[]";
        job.deliver = R"(["local"])";
        job.next_run_at = next;
        job.created_at = created;
        job.updated_at = created;
        auto r = insert_scheduled_job(pool, job);
        EXPECT_TRUE(r) << r.error().text();
        return job;
    }
};

TEST_F(JobStore, DueJobsAndPausing) {
    add("later", 200);
    add("now", 100);
    add("early", 50);
    add("unset", std::nullopt);
    add("paused", 10);
    ASSERT_TRUE(set_scheduled_job_enabled(pool, "paused", false));
    add("off", 10);
    sql("UPDATE scheduled_jobs SET enabled = 0 WHERE id = 'off'");  // state stays 'active'
    add("broken", 20);
    // SQLite keeps this text in the column, so the row is selected but cannot be read as a job. It
    // must land in the unreadable list without hiding the good rows.
    sql("UPDATE scheduled_jobs SET max_tokens = 'lots' WHERE id = 'broken'");

    // The bound is inclusive, so the job set for 100 is due at 100. Results come by next run, 50
    // before 100; the null, later, paused and disabled jobs stay out.
    const auto due = scheduled_jobs_due(pool, 100);
    ASSERT_TRUE(due) << due.error().text();
    ASSERT_EQ(due->jobs.size(), 2u);
    EXPECT_EQ(due->jobs[0].id, "early");
    EXPECT_EQ(due->jobs[1].id, "now");
    ASSERT_EQ(due->unreadable.size(), 1u);
    EXPECT_EQ(due->unreadable[0].id, "broken");

    // Resumed after a long pause: keeps its old next run and is due at once.
    ASSERT_TRUE(set_scheduled_job_enabled(pool, "paused", true));
    const auto job = scheduled_job_get(pool, "paused");
    // Two layers are checked: the lookup succeeded, and it found a row. An unknown id is a success
    // holding nothing.
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->state, "active");
    EXPECT_EQ((*job)->next_run_at, 10);
    EXPECT_EQ(scheduled_jobs_due(pool, 100)->jobs.front().id, "paused");
    EXPECT_EQ(*scheduled_job_get(pool, "nobody"), std::nullopt);
}

TEST_F(JobStore, RunsArtifactsAndDeletion) {
    add("a", 100);
    const auto run = start_scheduled_run(pool, "a", 500);
    ASSERT_TRUE(run);
    // Starting a run also stamps the job with the start time.
    EXPECT_EQ((*scheduled_job_get(pool, "a"))->last_run_at, 500);
    EXPECT_FALSE(start_scheduled_run(pool, "gone", 500));  // the job must exist

    RunArtifact art{"art-1", "a", *run, "report", "T", "# T", 510, std::nullopt};
    ASSERT_TRUE(insert_scheduled_artifact(pool, art));
    art.id = "art-big";
    // One byte over the limit, the smallest size that is refused.
    art.body_md.assign(kMaxArtifactBytes + 1, 'x');
    EXPECT_EQ(insert_scheduled_artifact(pool, art).error().text(), "artifact is larger than 1 MiB");
    // The result is the number of rows changed, so an unknown id gives 0 and no error.
    EXPECT_EQ(*mark_artifact_read(pool, "art-1", 600), 1);
    EXPECT_EQ(*mark_artifact_read(pool, "nobody", 600), 0);
    EXPECT_EQ(scheduled_artifacts_for_job(pool, "a", 10)->front().read_at, 600);

    ASSERT_TRUE(finish_scheduled_run(pool, *run, 520, "ok", std::string("T"), std::nullopt));
    ASSERT_TRUE(start_scheduled_run(pool, "a", 700));
    const auto runs = scheduled_runs_for_job(pool, "a", 10);
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->size(), 2u);
    // Runs are listed newest first: the one started at 700 is still open, and the one from 500 is
    // finished.
    EXPECT_EQ((*runs)[0].status, "running");
    EXPECT_EQ((*runs)[1].summary, "T");
    EXPECT_TRUE(scheduled_runs_for_job(pool, "a", 0)->empty());
    // A negative limit means no limit.
    EXPECT_EQ(scheduled_runs_for_job(pool, "a", -3)->size(), 2u);

    // Just the open run is closed, hence 1; the finished one is not counted.
    EXPECT_EQ(*close_interrupted_runs(pool, 800, "interrupted"), 1);
    EXPECT_EQ(scheduled_runs_for_job(pool, "a", 1)->front().status, "error");

    ASSERT_TRUE(delete_scheduled_job(pool, "a"));
    ASSERT_TRUE(delete_scheduled_job(pool, "nobody"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM scheduled_runs"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM scheduled_artifacts"), 0);
}

TEST_F(JobStore, AtMostFiveHundredJobs) {
    // Fills the table to exactly 500 rows in one statement, so that the next insert is the 501st
    // and is refused.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
        "INSERT INTO scheduled_jobs (id, name, kind, spec, schedule, created_at, updated_at) "
        "SELECT 'j' || i, 'n', 'action', '{}', '{}', 0, 0 FROM n");
    ScheduledJob job;
    job.id = "one-more";
    EXPECT_EQ(insert_scheduled_job(pool, job).error().text(), "too many scheduled jobs");
}

}  // namespace
}  // namespace vellumora::jobs
