#pragma once
// Reads of the tracked speakers' lexical measures that the learner model needs: which tracked
// speaker is the learner, and that speaker's reliable MTLD values. One statement each on one
// pooled connection; failures are SQLite's errors. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::language {

// The speaker id of the oldest active tracked speaker marked as the learner's own; none when
// there is no such row.
[[nodiscard]] Result<std::optional<std::string>> self_speaker_id(const db::DbPool& pool);

// The speaker's MTLD values of reliable days that have one, newest speech date first (then the
// newer row), at most `limit`.
[[nodiscard]] Result<std::vector<double>> recent_reliable_mtld(const db::DbPool& pool,
                                                               std::string_view speaker_id,
                                                               std::int64_t limit);

}  // namespace vellumora::language
