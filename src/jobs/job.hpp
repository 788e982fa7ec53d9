#pragma once
// A scheduled job: a named task the program runs on its own on a schedule, either a built-in
// action or an unattended agent run of a prompt with a limited set of capabilities. build_job
// validates a draft and makes the record the store inserts; the readers here read a stored
// record's JSON texts back.
//
// Pure (a new id draws random bytes; next run times use the local zone); safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/capabilities.hpp"
#include "core/result.hpp"
#include "jobs/schedule.hpp"

namespace vellumora::jobs {

// Bounds on what a caller may store.
inline constexpr std::size_t kMaxJobNameChars = 200;
inline constexpr std::size_t kMaxPromptChars = 20'000;
inline constexpr std::int64_t kMaxJobTokens = 32'000;

struct ScheduledJob {
    std::string id;            // random version-4 UUID
    std::string name;          // as given, not trimmed
    std::string kind;          // "action" or "agent"
    std::string spec;          // compact JSON: the AppAction, or {"prompt":...}
    std::string schedule;      // compact JSON of a Schedule
    std::string capabilities;  // compact JSON array of capability names
    std::string deliver;       // compact JSON array of channel names
    std::int64_t max_tokens = 0;
    bool enabled = true;
    std::string state = "active";  // or "paused"
    std::optional<std::int64_t> next_run_at;
    std::optional<std::int64_t> last_run_at;
    std::int64_t created_at = 0;  // Unix seconds, as every time of this area
    std::int64_t updated_at = 0;
};

struct AgentSpec {
    std::string prompt;
};
using JobKind = std::variant<AppAction, AgentSpec>;

struct JobDraft {
    std::string name;
    std::vector<agent::Capability> capabilities;
    std::vector<std::string> deliver;
    JobKind kind;
    Schedule schedule;
    std::int64_t max_tokens = 0;
};

// The record to insert, or the first failure: "interval must be at least 5 minutes", "name is
// required", "name is longer than 200 characters", "prompt is longer than 20000 characters",
// "cannot resolve timestamp {now} in the local zone". `max_tokens` is clamped to 1..32000.
[[nodiscard]] Result<ScheduledJob> build_job(const JobDraft& draft, std::int64_t now);

// The caller's kind and spec texts: "action" reads an AppAction ("bad action spec: {error}"),
// "agent" an object with a string "prompt" ("bad agent spec: {error}"; a blank prompt "prompt
// is required for an agent job"); any other kind "unknown job kind '{kind}'".
[[nodiscard]] Result<JobKind> parse_agent_spec(std::string_view kind, std::string_view spec);

// "job {id}: bad action spec: {error}".
[[nodiscard]] Result<AppAction> job_action(const ScheduledJob& job);
// "job {id}: bad schedule: {error}".
[[nodiscard]] Result<Schedule> job_schedule(const ScheduledJob& job);
// The stored delivery list; ["local"] when it does not read as an array of strings.
[[nodiscard]] std::vector<std::string> job_deliver_channels(const ScheduledJob& job);

// The distinct tools the capabilities grant, in order of first appearance.
[[nodiscard]] std::vector<std::string> tools_for_capabilities(
    std::span<const agent::Capability> capabilities);

// The names as a compact JSON array of strings, read back as capabilities (names that cannot be
// granted are dropped).
[[nodiscard]] std::vector<agent::Capability> grantable_of(std::span<const std::string> names);

}  // namespace vellumora::jobs
