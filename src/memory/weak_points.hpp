#pragma once
// The learner's weak points (table `agent_weak_points`): what each practice session reported per
// category for a speaker, and the totals by category for one speaker and over every speaker.
// Rows are only ever added. Each function checks one connection out of the pool; failures are
// SQLite's errors. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class DbPool;
}

namespace vellumora::memory {

struct WeakpointCategory {
    std::string category;
    std::int64_t sessions = 0;  // distinct session time stamps
    std::int64_t total = 0;     // sum of the recorded counts
};
// {"category", "sessions", "total"}.
void write_json(JsonWriter& w, const WeakpointCategory& c);

// One session's report: a count per category, in no particular order.
using WeakPointCounts = std::vector<std::pair<std::string, std::int64_t>>;

// Appends one row per category whose count is above 0, all with `created_at_ms`, in one
// transaction: a failure keeps none of them, so a repeated report is not counted twice.
[[nodiscard]] Result<void> insert_weak_points(const db::DbPool& pool, std::string_view speaker_id,
                                              std::optional<std::int64_t> video_id,
                                              std::int64_t session_ms,
                                              const WeakPointCounts& counts,
                                              std::int64_t created_at_ms);

// Every category of the speaker's rows, largest total first; equal totals in the order the
// store gives them.
[[nodiscard]] Result<std::vector<WeakpointCategory>> weak_points_for_speaker(
    const db::DbPool& pool, std::string_view speaker_id);
// The same over every speaker.
[[nodiscard]] Result<std::vector<WeakpointCategory>> weak_points_global(const db::DbPool& pool);

}  // namespace vellumora::memory
