#pragma once
// Tracked speakers: the library speakers whose language is followed, one of them the learner's
// own voice (the self speaker the learner model reads). Listing, switching and removal are the
// store's single statements (store.hpp). Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "language_metrics/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::language_metrics {

// Tracks the speaker, or updates its row (the label only when one is given; active again; `id`
// and `created_at` kept), and answers the row as stored. With `is_self` every other row loses
// its self mark in the same transaction, so exactly this speaker is marked however many adds
// run at once. A speaker id unknown to the library fails with "FOREIGN KEY constraint failed"
// and changes nothing.
[[nodiscard]] Result<TrackedSpeaker> add_tracked_speaker(const db::DbPool& pool,
                                                         std::string_view speaker_id,
                                                         const std::optional<std::string>& label,
                                                         bool is_self, std::int64_t now);

}  // namespace vellumora::language_metrics
