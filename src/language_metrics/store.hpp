#pragma once
// Every statement of the language metrics: the tables language_tracked_speakers,
// language_sources, language_metrics_daily and language_metrics_aggregated, and the reads of the
// media library that find what a speaker says in an item (the cues linked to the speaker's
// entity of that item). Each operation runs one statement on the connection it is given (two
// for the writes that read their row back) and opens no transaction, so the caller decides
// which operations go together. Failures are SQLite's errors with its text; a read that needs
// a row fails with "Query returned no rows". A connection is used by one thread at a time.
//
// Times are milliseconds since 1970; dates are "YYYY-MM-DD" texts, compared as texts, both ends
// of a range included.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "language_metrics/metrics.hpp"
#include "language_metrics/records.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::language_metrics {

// The error text of a read that found no row.
inline constexpr std::string_view kNoRows = "Query returned no rows";
// A cue's text counts up to this many bytes (cut at a character boundary).
inline constexpr std::size_t kCueTextLimit = 64 * 1024;

// ---- Tracked speakers

// Sets the speaker's activity; an untracked id changes nothing.
[[nodiscard]] Result<void> set_tracked_active(db::Connection& c, std::string_view speaker_id,
                                              bool active, std::int64_t now);
// Takes the self mark off every row (each gets `updated_at` = now).
[[nodiscard]] Result<void> clear_self_flags(db::Connection& c, std::int64_t now);
// Inserts the speaker active, or updates its row: the label only when one is given, the self
// mark always, active again; `id` and `created_at` stay. The row as read back.
[[nodiscard]] Result<TrackedSpeaker> upsert_tracked_speaker(db::Connection& c,
                                                            std::string_view speaker_id,
                                                            const std::optional<std::string>& label,
                                                            bool is_self, std::int64_t now);
// Self rows first, then by `created_at`, with the library speaker's name, picture and count.
[[nodiscard]] Result<std::vector<TrackedSpeakerListItem>> list_tracked_speakers(db::Connection& c);
[[nodiscard]] Result<void> delete_tracked_speaker(db::Connection& c, std::string_view speaker_id);

// The speaker id of the oldest active tracked speaker marked as the learner's own; none when
// there is no such row. Safe from any thread.
[[nodiscard]] Result<std::optional<std::string>> self_speaker_id(const db::DbPool& pool);
// The speaker's MTLD values of reliable days that have one, newest speech date first (then the
// newer row), at most `limit`. Safe from any thread.
[[nodiscard]] Result<std::vector<double>> recent_reliable_mtld(const db::DbPool& pool,
                                                               std::string_view speaker_id,
                                                               std::int64_t limit);

// ---- Sources

// At most `limit` sources waiting for the batch, oldest first.
[[nodiscard]] Result<std::vector<DirtySource>> list_dirty_sources(db::Connection& c,
                                                                  std::size_t limit);
// Stores the failure and takes the source off the waiting list; nothing else changes.
[[nodiscard]] Result<void> mark_source_failed(db::Connection& c, std::int64_t source_id,
                                              std::string_view message);
// Marks a success: the new date, processed, not waiting, the time, both snapshots, no error.
[[nodiscard]] Result<void> mark_source_processed(db::Connection& c, std::int64_t source_id,
                                                 std::string_view speech_date, std::int64_t now,
                                                 std::uint64_t token_count,
                                                 std::int64_t subtitle_count);
// Puts the sources back on the waiting list.
[[nodiscard]] Result<void> mark_sources_dirty(db::Connection& c,
                                              const std::vector<std::int64_t>& source_ids);
// Inserts the source unprocessed and waiting, or updates the pair's row: the new date, each of
// context, mood and notes only where given, waiting again; the rest stays.
[[nodiscard]] Result<void> upsert_source(db::Connection& c, std::string_view speaker_id,
                                         std::int64_t video_id, std::string_view speech_date,
                                         const std::optional<std::string>& context,
                                         std::optional<std::int64_t> mood,
                                         const std::optional<std::string>& notes, std::int64_t now);
// Inserts the source unless the pair has one; true when it did.
[[nodiscard]] Result<bool> insert_source_if_absent(db::Connection& c, std::string_view speaker_id,
                                                   std::int64_t video_id,
                                                   std::string_view speech_date, std::int64_t now);
// The pair's source; none when there is no such source.
[[nodiscard]] Result<std::optional<LanguageSource>> find_source(db::Connection& c,
                                                                std::string_view speaker_id,
                                                                std::int64_t video_id);
// The pair's source; "Query returned no rows" without one.
[[nodiscard]] Result<LanguageSource> get_source(db::Connection& c, std::string_view speaker_id,
                                                std::int64_t video_id);
[[nodiscard]] Result<std::int64_t> count_sources(db::Connection& c, std::string_view speaker_id,
                                                 std::int64_t video_id);
// The item's sources, by id.
[[nodiscard]] Result<std::vector<LanguageSource>> list_video_sources(db::Connection& c,
                                                                     std::int64_t video_id);
// Deletes the pair's source (its daily row goes with it); a missing one changes nothing.
[[nodiscard]] Result<void> remove_source(db::Connection& c, std::string_view speaker_id,
                                         std::int64_t video_id);
// (source id, video id) of the speaker's processed sources dated from `first` to `last`, by
// speech date, then by id: the order in which a period's texts are joined.
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, std::int64_t>>> processed_sources_in_range(
    db::Connection& c, std::string_view speaker_id, std::string_view first, std::string_view last);

// ---- Metrics

// Creates or replaces the source's daily row.
[[nodiscard]] Result<void> upsert_daily_metrics(db::Connection& c, std::int64_t source_id,
                                                std::string_view speaker_id,
                                                std::string_view speech_date,
                                                const LexicalMetrics& m, std::int64_t now);
// Creates or replaces the period's row (`m.tokens` and `m.types` are the totals).
[[nodiscard]] Result<void> upsert_aggregated_metrics(
    db::Connection& c, std::string_view speaker_id, std::string_view period_type,
    std::string_view period_key, std::string_view period_start, std::string_view period_end,
    std::int64_t source_count, const LexicalMetrics& m, std::int64_t now);
// Deletes the period's row, if any.
[[nodiscard]] Result<void> delete_aggregated_metrics(db::Connection& c, std::string_view speaker_id,
                                                     std::string_view period_type,
                                                     std::string_view period_key);
// The speaker's daily rows dated from `first` to `last`, by date.
[[nodiscard]] Result<std::vector<DailyMetrics>> daily_metrics_in_range(db::Connection& c,
                                                                       std::string_view speaker_id,
                                                                       std::string_view first,
                                                                       std::string_view last);
// The speaker's period rows of the type that lie wholly from `first` to `last`, by first day.
[[nodiscard]] Result<std::vector<AggregatedMetrics>> aggregated_metrics_in_range(
    db::Connection& c, std::string_view speaker_id, std::string_view period_type,
    std::string_view first, std::string_view last);
// (date, value) of one measure column of the speaker's rows, by date: from the daily rows when
// `daily` (the speech date), else from the period rows of `period_type` (the first day).
// `column` must be one of the measure columns; it is placed into the statement text.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::optional<double>>>> trend_values(
    db::Connection& c, bool daily, std::string_view column, std::string_view speaker_id,
    std::string_view period_type);

// ---- Reads of the media library

// A cue of a speaker: its start in seconds and its text (at most kCueTextLimit bytes).
struct CueLine {
    double start_time = 0.0;
    std::string text;
};

// The item's `created_at` text; "Query returned no rows" when the item or the value is missing.
[[nodiscard]] Result<std::string> video_created_at(db::Connection& c, std::int64_t video_id);
// The start of the speaker's first cue in the item; none without a cue.
[[nodiscard]] Result<std::optional<double>> first_utterance_offset(db::Connection& c,
                                                                   std::int64_t video_id,
                                                                   std::string_view speaker_id);
// The speaker's cues in the item by start time.
[[nodiscard]] Result<std::vector<CueLine>> speaker_video_lines(db::Connection& c,
                                                               std::int64_t video_id,
                                                               std::string_view speaker_id);
[[nodiscard]] Result<std::int64_t> speaker_video_subtitle_count(db::Connection& c,
                                                                std::int64_t video_id,
                                                                std::string_view speaker_id);
// The sum over the speaker's cues in the item of (spaces in the text + 1); 0 without cues.
[[nodiscard]] Result<std::int64_t> estimate_tokens(db::Connection& c, std::int64_t video_id,
                                                   std::string_view speaker_id);
// The items in which the speaker has at least one cue, by id.
[[nodiscard]] Result<std::vector<std::int64_t>> speaker_videos(db::Connection& c,
                                                               std::string_view speaker_id);

// A speaker merge's part of the language-metrics tables (subtitles::SpeakerMetricsMerge), on the
// merge's connection inside its transaction: the source speaker's tracking, sources, daily and
// period rows go to the target, the source's row going wherever a uniqueness rule would break;
// the target's sources wait for the next batch, and its periods left without a processed source
// of theirs go.
[[nodiscard]] Result<void> merge_speaker_rows(db::Connection& conn, const std::string& source,
                                              const std::string& target);

}  // namespace vellumora::language_metrics
