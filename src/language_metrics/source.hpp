#pragma once
// Sources: one speaker in one library item, dated to the local day of the speaker's first cue
// (counted from when the item entered the library). How sources come in (a preview of an item's
// tracked speakers, one speaker of an item, every item of a speaker), how they go, and the batch
// that measures every source waiting for it and then recomputes the periods it touched.
// Safe from any thread; the batch blocks for as long as it measures.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "language_metrics/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::language_metrics {

// At most this many sources are measured by one batch; the rest wait for the next.
inline constexpr std::size_t kBatchLimit = 10'000;

// Ends a running batch between two sources when the program exits (registered as state).
struct BatchControl {
    std::atomic<bool> stop{false};
};

// The local date ("YYYY-MM-DD") of `created_at` (read as UTC, "%Y-%m-%d %H:%M:%S") plus the
// offset in seconds (cut to whole milliseconds; not finite counts as 0). A `created_at` that does
// not read counts from `now` (milliseconds since 1970). Never fails.
[[nodiscard]] std::string speech_date_of(std::string_view created_at, double offset_secs,
                                         std::int64_t now);

// The active tracked speakers with a cue in the item, in the tracked list's order, with their
// proposed date, counts and whether they are a source of it already. Only the listing of the
// tracked speakers can fail it.
[[nodiscard]] Result<std::vector<SpeakerPreview>> preview_video_speakers(const db::DbPool& pool,
                                                                         std::int64_t video_id,
                                                                         std::int64_t now);

// Stores the pair's source with its derived date, or refreshes it (new date, each of context,
// mood and notes only where given, waiting again), and answers it as stored. When a processed
// source moves to another date, the periods of its old date are recomputed at once.
[[nodiscard]] Result<LanguageSource> add_speaker_to_analysis(
    const db::DbPool& pool, std::string_view speaker_id, std::int64_t video_id,
    const std::optional<std::string>& context, std::optional<std::int64_t> mood,
    const std::optional<std::string>& notes, std::int64_t now);

// Makes a source of every item in which the speaker has a cue and that is not one yet; existing
// sources stay as they are. The number made.
[[nodiscard]] Result<std::int64_t> add_all_videos_for_speaker(const db::DbPool& pool,
                                                              std::string_view speaker_id,
                                                              std::int64_t now);

// Deletes the pair's source with its measures; when it was processed, the periods of its date
// are recomputed at once. A missing source changes nothing.
[[nodiscard]] Result<void> remove_speaker_from_analysis(const db::DbPool& pool,
                                                        std::string_view speaker_id,
                                                        std::int64_t video_id);

// Measures each waiting source (at most kBatchLimit, oldest first), one at a time: its cues
// joined by spaces, its daily row and its processed mark written in one transaction. A source
// without cues, or whose cues or writes fail, keeps the error text and stops waiting. Then the
// periods of every measured source's old and new dates are recomputed. A set `stop` ends the
// run between sources (or periods) with kStopped: the sources not reached keep waiting and
// those measured wait again, so the next batch recomputes their periods. Fails only when the
// listing or the aggregation fails.
[[nodiscard]] Result<BatchRunResult> process_dirty_sources(const db::DbPool& pool,
                                                           const std::atomic<bool>* stop = nullptr,
                                                           std::size_t limit = kBatchLimit);

}  // namespace vellumora::language_metrics
