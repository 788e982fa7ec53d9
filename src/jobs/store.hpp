#pragma once
// Every statement on the tables of scheduled jobs (scheduled_jobs), their runs (scheduled_runs)
// and the artifacts runs leave (scheduled_artifacts). Each function checks one connection out of
// the pool for its statements and gives it back; deleting a job deletes its runs and artifacts
// through the tables' foreign keys. Updates of an id that names no row succeed silently (only
// mark_artifact_read reports its count).
//
// Safe from any thread; SQLite serialises the writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/pool.hpp"
#include "jobs/job.hpp"
#include "jobs/records.hpp"

namespace vellumora::jobs {

inline constexpr std::size_t kMaxJobs = 500;
inline constexpr std::int64_t kMaxListLimit = 500;
inline constexpr std::size_t kMaxArtifactBytes = 1 << 20;

// The list commands' limit: -1 (every row) for a negative limit, else at most 500.
[[nodiscard]] std::int64_t clamp_list_limit(std::int64_t limit);

[[nodiscard]] Result<std::optional<ScheduledJob>> scheduled_job_get(const db::DbPool& pool,
                                                                    std::string_view id);

// A due row that does not read as a job (a column of the wrong type): its id and the reader's
// text.
struct UnreadableJob {
    std::string id;
    std::string error;
};
struct DueJobs {
    std::vector<ScheduledJob> jobs;  // earliest next_run_at first
    std::vector<UnreadableJob> unreadable;
};
// Enabled, "active" jobs whose next_run_at is set and not after `now`.
[[nodiscard]] Result<DueJobs> scheduled_jobs_due(const db::DbPool& pool, std::int64_t now);
// Newest created first.
[[nodiscard]] Result<std::vector<ScheduledJob>> scheduled_jobs_all(const db::DbPool& pool);

// Newest started first, at most clamp_list_limit(limit).
[[nodiscard]] Result<std::vector<JobRun>> scheduled_runs_for_job(const db::DbPool& pool,
                                                                 std::string_view job_id,
                                                                 std::int64_t limit);
// Inserts a "running" row and sets the job's last_run_at; the new run's id. Fails (foreign key)
// when the job is gone.
[[nodiscard]] Result<std::int64_t> start_scheduled_run(const db::DbPool& pool,
                                                       std::string_view job_id,
                                                       std::int64_t started_at);
[[nodiscard]] Result<void> finish_scheduled_run(const db::DbPool& pool, std::int64_t run_id,
                                                std::int64_t finished_at, std::string_view status,
                                                const std::optional<std::string>& summary,
                                                const std::optional<std::string>& error);
// Closes every row still "running" as "error" with `error`; the number closed. Used at start,
// when no run of this process can be under way.
[[nodiscard]] Result<std::int64_t> close_interrupted_runs(const db::DbPool& pool,
                                                          std::int64_t finished_at,
                                                          std::string_view error);

// The number of jobs deleted (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> delete_scheduled_job(const db::DbPool& pool,
                                                        std::string_view id);
// In one IMMEDIATE transaction with the count check: "too many scheduled jobs" at 500.
[[nodiscard]] Result<void> insert_scheduled_job(const db::DbPool& pool, const ScheduledJob& job);
// true: enabled 1, "active"; false: enabled 0, "paused". next_run_at and updated_at unchanged.
// The number of rows changed.
[[nodiscard]] Result<std::int64_t> set_scheduled_job_enabled(const db::DbPool& pool,
                                                             std::string_view id, bool enabled);
// next_run_at and updated_at both take `next`.
[[nodiscard]] Result<void> set_job_next_run(const db::DbPool& pool, std::string_view id,
                                            std::int64_t next);

// Newest first, at most clamp_list_limit(limit).
[[nodiscard]] Result<std::vector<RunArtifact>> scheduled_artifacts_for_job(const db::DbPool& pool,
                                                                           std::string_view job_id,
                                                                           std::int64_t limit);
// "artifact is larger than 1 MiB" for a longer body.
[[nodiscard]] Result<void> insert_scheduled_artifact(const db::DbPool& pool,
                                                     const RunArtifact& artifact);
// The number of rows changed (0 for an unknown id).
[[nodiscard]] Result<std::int64_t> mark_artifact_read(const db::DbPool& pool, std::string_view id,
                                                      std::int64_t read_at);

}  // namespace vellumora::jobs
