#pragma once
// The records of a job's runs and of the documents they leave, and the JSON the page receives
// for jobs, runs and artifacts: camelCase keys in a fixed order, compact, null for an absent
// value (no key is ever left out). A job's spec, schedule, capabilities and deliver travel as
// strings holding their JSON text, never as nested objects.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "jobs/job.hpp"

namespace vellumora::jobs {

struct JobRun {
    std::int64_t id = 0;
    std::string job_id;
    std::int64_t started_at = 0;
    std::optional<std::int64_t> finished_at;
    std::string status;  // "running", then "ok", "skipped" or "error"
    std::optional<std::string> summary;
    std::optional<std::string> error;
    std::int64_t tokens = 0;
};

struct RunArtifact {
    std::string id;  // random version-4 UUID
    std::string job_id;
    std::int64_t run_id = 0;
    std::string kind;  // "report", "plan", "lesson", "vocab_list" or what the agent gave
    std::string title;
    std::string body_md;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> read_at;
};

// id, name, kind, spec, schedule, capabilities, deliver, maxTokens, enabled, state, nextRunAt,
// lastRunAt, createdAt, updatedAt.
void to_json(nlohmann::ordered_json& j, const ScheduledJob& job);
// id, jobId, startedAt, finishedAt, status, summary, error, tokens.
void to_json(nlohmann::ordered_json& j, const JobRun& run);
// id, jobId, runId, kind, title, bodyMd, createdAt, readAt.
void to_json(nlohmann::ordered_json& j, const RunArtifact& artifact);

}  // namespace vellumora::jobs
