/*
 * Writes jobs, runs and artifacts as JSON through to_json overloads, which nlohmann::json finds by
 * argument-dependent lookup when a record is converted to an ordered value.
 */
#include "jobs/records.hpp"

#include "core/json.hpp"
#include "core/json_fields.hpp"

namespace vellumora::jobs {

void to_json(nlohmann::ordered_json& j, const ScheduledJob& job) {
    // Starting from a fresh object drops whatever j held; ordered_json keeps insertion order, so
    // moving a line below moves its key in the output.
    j = OrderedJson::object();
    j["id"] = job.id;
    j["name"] = job.name;
    j["kind"] = job.kind;
    j["spec"] = job.spec;
    j["schedule"] = job.schedule;
    j["capabilities"] = job.capabilities;
    j["deliver"] = job.deliver;
    j["maxTokens"] = job.max_tokens;
    j["enabled"] = job.enabled;
    j["state"] = job.state;
    j["nextRunAt"] = or_null(job.next_run_at);
    j["lastRunAt"] = or_null(job.last_run_at);
    j["createdAt"] = job.created_at;
    j["updatedAt"] = job.updated_at;
}

void to_json(nlohmann::ordered_json& j, const JobRun& run) {
    j = OrderedJson::object();
    j["id"] = run.id;
    j["jobId"] = run.job_id;
    j["startedAt"] = run.started_at;
    j["finishedAt"] = or_null(run.finished_at);
    j["status"] = run.status;
    // A successful run carries a summary and a failed one an error, as run_job closes the row with
    // one of the two.
    j["summary"] = or_null(run.summary);
    j["error"] = or_null(run.error);
    j["tokens"] = run.tokens;
}

void to_json(nlohmann::ordered_json& j, const RunArtifact& artifact) {
    j = OrderedJson::object();
    j["id"] = artifact.id;
    j["jobId"] = artifact.job_id;
    j["runId"] = artifact.run_id;
    j["kind"] = artifact.kind;
    j["title"] = artifact.title;
    j["bodyMd"] = artifact.body_md;
    j["createdAt"] = artifact.created_at;
    j["readAt"] = or_null(artifact.read_at);
}

}  // namespace vellumora::jobs
