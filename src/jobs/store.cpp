/*
 * Reads and writes scheduled jobs, their runs and their artifacts in SQLite. Functions take a
 * connection from the pool, run fixed SQL with bound values, and turn rows into records through
 * read_job, read_run and read_artifact, which pick columns by position. A run's row is opened as
 * 'running' by start_scheduled_run and closed by finish_scheduled_run, or by
 * close_interrupted_runs if it was left open. Whether a job is due is decided in
 * scheduled_jobs_due from enabled, state and next_run_at together.
 */
#include "jobs/store.hpp"

#include <algorithm>

#include "db/sqlite.hpp"

namespace vellumora::jobs {
namespace {

// The order is a contract with read_job, which reads columns 0 to 13 by number. A column added in
// the middle shifts the later ones, so both must change together; insert_scheduled_job spells out
// its own list.
constexpr std::string_view kJobColumns =
    "id, name, kind, spec, schedule, capabilities, deliver, max_tokens, enabled, state, "
    "next_run_at, last_run_at, created_at, updated_at";

// tail is pasted into the SQL as it stands, so it must be fixed text, with values left to the ?n
// parameters.
std::string job_query(std::string_view tail) {
    return "SELECT " + std::string(kJobColumns) + " FROM scheduled_jobs " + std::string(tail);
}

Result<ScheduledJob> read_job(const db::Statement& st) {
    ScheduledJob job;
    job.id = TRY(st.get_checked_utf8<std::string>(0));
    job.name = TRY(st.get_checked_utf8<std::string>(1));
    job.kind = TRY(st.get_checked_utf8<std::string>(2));
    job.spec = TRY(st.get_checked_utf8<std::string>(3));
    job.schedule = TRY(st.get_checked_utf8<std::string>(4));
    job.capabilities = TRY(st.get_checked_utf8<std::string>(5));
    job.deliver = TRY(st.get_checked_utf8<std::string>(6));
    job.max_tokens = TRY(st.get_checked<std::int64_t>(7));
    job.enabled = TRY(st.get_checked<std::int64_t>(8)) != 0;
    job.state = TRY(st.get_checked_utf8<std::string>(9));
    job.next_run_at = TRY(st.get_checked<std::optional<std::int64_t>>(10));
    job.last_run_at = TRY(st.get_checked<std::optional<std::int64_t>>(11));
    job.created_at = TRY(st.get_checked<std::int64_t>(12));
    job.updated_at = TRY(st.get_checked<std::int64_t>(13));
    return job;
}

// Columns 0 to 7 follow the SELECT in scheduled_runs_for_job. finished_at, summary and error are
// optional because start_scheduled_run inserts a run without them.
Result<JobRun> read_run(const db::Statement& st) {
    JobRun run;
    run.id = TRY(st.get_checked<std::int64_t>(0));
    run.job_id = TRY(st.get_checked_utf8<std::string>(1));
    run.started_at = TRY(st.get_checked<std::int64_t>(2));
    run.finished_at = TRY(st.get_checked<std::optional<std::int64_t>>(3));
    run.status = TRY(st.get_checked_utf8<std::string>(4));
    run.summary = TRY(st.get_checked_utf8<std::optional<std::string>>(5));
    run.error = TRY(st.get_checked_utf8<std::optional<std::string>>(6));
    run.tokens = TRY(st.get_checked<std::int64_t>(7));
    return run;
}

Result<RunArtifact> read_artifact(const db::Statement& st) {
    RunArtifact a;
    a.id = TRY(st.get_checked_utf8<std::string>(0));
    a.job_id = TRY(st.get_checked_utf8<std::string>(1));
    a.run_id = TRY(st.get_checked<std::int64_t>(2));
    a.kind = TRY(st.get_checked_utf8<std::string>(3));
    a.title = TRY(st.get_checked_utf8<std::string>(4));
    a.body_md = TRY(st.get_checked_utf8<std::string>(5));
    a.created_at = TRY(st.get_checked<std::int64_t>(6));
    a.read_at = TRY(st.get_checked<std::optional<std::int64_t>>(7));
    return a;
}

// Every row read, the first unreadable one failing the whole list.
template <class T, class... A>
Result<std::vector<T>> read_all(db::Connection& conn, std::string_view sql,
                                Result<T> (*read)(const db::Statement&), const A&... args) {
    // There are two layers of failure: this TRY covers the query itself, the one in the loop a row
    // that read could not turn into a T.
    auto rows = TRY(conn.query_rows(sql, read, args...));
    std::vector<T> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(TRY(std::move(row)));
    return out;
}

}  // namespace

std::int64_t clamp_list_limit(std::int64_t limit) {
    // SQLite reads a negative LIMIT as no limit.
    if (limit < 0) return -1;
    // For example, 0 stays 0 and so lists nothing, and 1000 becomes 500.
    return std::min(limit, kMaxListLimit);
}

Result<std::optional<ScheduledJob>> scheduled_job_get(const db::DbPool& pool, std::string_view id) {
    auto conn = TRY(db::db_conn(pool));
    auto jobs = TRY(read_all(*conn, job_query("WHERE id = ?1"), read_job, id));
    if (jobs.empty()) return std::optional<ScheduledJob>{};
    return std::optional<ScheduledJob>{std::move(jobs.front())};
}

Result<DueJobs> scheduled_jobs_due(const db::DbPool& pool, std::int64_t now) {
    auto conn = TRY(db::db_conn(pool));
    // Keeps the id beside the outcome of read_job, so a row that fails to read can still be named.
    // Unlike read_all, this lets one bad row go to unreadable while the other due jobs are still
    // returned.
    struct Row {
        std::string id;
        Result<ScheduledJob> job;
    };
    auto rows = TRY(conn->query_rows(
        job_query("WHERE enabled = 1 AND state = 'active' AND next_run_at IS NOT NULL AND "
                  "next_run_at <= ?1 ORDER BY next_run_at ASC"),
        [](const db::Statement& st) {
            return Row{st.is_null(0) ? std::string() : st.get_text(0), read_job(st)};
        },
        now));
    DueJobs out;
    for (auto& row : rows) {
        if (row.job) {
            out.jobs.push_back(std::move(*row.job));
        } else {
            out.unreadable.push_back({std::move(row.id), row.job.error().text()});
        }
    }
    return out;
}

Result<std::vector<ScheduledJob>> scheduled_jobs_all(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return read_all(*conn, job_query("ORDER BY created_at DESC"), read_job);
}

Result<std::vector<JobRun>> scheduled_runs_for_job(const db::DbPool& pool, std::string_view job_id,
                                                   std::int64_t limit) {
    auto conn = TRY(db::db_conn(pool));
    return read_all(*conn,
                    "SELECT id, job_id, started_at, finished_at, status, summary, error, tokens "
                    "FROM scheduled_runs WHERE job_id = ?1 ORDER BY started_at DESC, id DESC "
                    "LIMIT ?2",
                    read_run, job_id, clamp_list_limit(limit));
}

Result<std::int64_t> start_scheduled_run(const db::DbPool& pool, std::string_view job_id,
                                         std::int64_t started_at) {
    auto conn = TRY(db::db_conn(pool));
    // The run row and the job's last_run_at change in one transaction, so neither is stored
    // without the other. The commit comes last, and a failed statement returns before reaching it.
    auto tx = TRY(db::Transaction::begin(*conn));
    TRY(conn->execute(
        "INSERT INTO scheduled_runs (job_id, started_at, status) VALUES (?1, ?2, 'running')",
        job_id, started_at));
    // Read straight after the INSERT and on the same connection: SQLite keeps this value per
    // connection, and a later insert would replace it.
    const std::int64_t run_id = conn->last_insert_rowid();
    TRY(conn->execute("UPDATE scheduled_jobs SET last_run_at = ?2 WHERE id = ?1", job_id,
                      started_at));
    TRY(tx.commit());
    return run_id;
}

Result<void> finish_scheduled_run(const db::DbPool& pool, std::int64_t run_id,
                                  std::int64_t finished_at, std::string_view status,
                                  const std::optional<std::string>& summary,
                                  const std::optional<std::string>& error) {
    auto conn = TRY(db::db_conn(pool));
    TRY(
        conn->execute("UPDATE scheduled_runs SET finished_at = ?2, status = ?3, summary = ?4, "
                      "error = ?5 WHERE id = ?1",
                      run_id, finished_at, status, summary, error));
    return {};
}

Result<std::int64_t> close_interrupted_runs(const db::DbPool& pool, std::int64_t finished_at,
                                            std::string_view error) {
    auto conn = TRY(db::db_conn(pool));
    // The 'running' literal must match the one start_scheduled_run inserts, or open rows would not
    // be found. The summary column is left as it is.
    return conn->execute(
        "UPDATE scheduled_runs SET finished_at = ?1, status = 'error', error = ?2 "
        "WHERE status = 'running'",
        finished_at, error);
}

Result<std::int64_t> delete_scheduled_job(const db::DbPool& pool, std::string_view id) {
    auto conn = TRY(db::db_conn(pool));
    // The count covers the job row alone, since SQLite leaves rows removed by a foreign-key action
    // out of its change count.
    return conn->execute("DELETE FROM scheduled_jobs WHERE id = ?1", id);
}

Result<void> insert_scheduled_job(const db::DbPool& pool, const ScheduledJob& job) {
    auto conn = TRY(db::db_conn(pool));
    // The count and the INSERT share a transaction so that two callers cannot both see 499 jobs
    // and both add one. With 499 stored the job goes in as the 500th; with 500 it is refused.
    auto tx = TRY(db::Transaction::begin(*conn));
    const auto count =
        TRY(conn->query_scalar<std::int64_t>("SELECT COUNT(*) FROM scheduled_jobs")).value_or(0);
    if (count >= static_cast<std::int64_t>(kMaxJobs)) return fail("too many scheduled jobs");
    TRY(conn->execute(
        "INSERT INTO scheduled_jobs (id, name, kind, spec, schedule, capabilities, deliver, "
        "max_tokens, enabled, state, next_run_at, last_run_at, created_at, updated_at) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        job.id, job.name, job.kind, job.spec, job.schedule, job.capabilities, job.deliver,
        job.max_tokens, static_cast<std::int64_t>(job.enabled ? 1 : 0), job.state, job.next_run_at,
        job.last_run_at, job.created_at, job.updated_at));
    TRY(tx.commit());
    return {};
}

Result<std::int64_t> set_scheduled_job_enabled(const db::DbPool& pool, std::string_view id,
                                               bool enabled) {
    auto conn = TRY(db::db_conn(pool));
    // Both columns change because scheduled_jobs_due asks for enabled = 1 and state 'active'. As
    // next_run_at is kept, a job resumed after that time has passed counts as due at once.
    return conn->execute("UPDATE scheduled_jobs SET enabled = ?2, state = ?3 WHERE id = ?1", id,
                         static_cast<std::int64_t>(enabled ? 1 : 0),
                         std::string_view(enabled ? "active" : "paused"));
}

Result<void> set_job_next_run(const db::DbPool& pool, std::string_view id, std::int64_t next) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute("UPDATE scheduled_jobs SET next_run_at = ?2, updated_at = ?2 WHERE id = ?1",
                      id, next));
    return {};
}

Result<std::vector<RunArtifact>> scheduled_artifacts_for_job(const db::DbPool& pool,
                                                             std::string_view job_id,
                                                             std::int64_t limit) {
    auto conn = TRY(db::db_conn(pool));
    // The SELECT lists its columns in the order in which read_artifact numbers them, 0 to 7.
    return read_all(*conn,
                    "SELECT id, job_id, run_id, kind, title, body_md, created_at, read_at FROM "
                    "scheduled_artifacts WHERE job_id = ?1 ORDER BY created_at DESC LIMIT ?2",
                    read_artifact, job_id, clamp_list_limit(limit));
}

Result<void> insert_scheduled_artifact(const db::DbPool& pool, const RunArtifact& a) {
    // Measured in bytes, not characters, and before a connection is taken. A body of exactly
    // 1,048,576 bytes still passes.
    if (a.body_md.size() > kMaxArtifactBytes) return fail("artifact is larger than 1 MiB");
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute(
        "INSERT INTO scheduled_artifacts (id, job_id, run_id, kind, title, body_md, created_at, "
        "read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        a.id, a.job_id, a.run_id, a.kind, a.title, a.body_md, a.created_at, a.read_at));
    return {};
}

Result<std::int64_t> mark_artifact_read(const db::DbPool& pool, std::string_view id,
                                        std::int64_t read_at) {
    auto conn = TRY(db::db_conn(pool));
    // A second call overwrites the earlier read_at and still reports 1, since SQLite counts the
    // rows matched by the WHERE clause whether or not a value changes.
    return conn->execute("UPDATE scheduled_artifacts SET read_at = ?2 WHERE id = ?1", id, read_at);
}

}  // namespace vellumora::jobs
