/*
 * Serves the language metrics: which speakers are tracked, which of their videos count as sources,
 * and the figures computed from them. Sources are added first, lang_run_batch then processes the
 * dirty ones, and the daily, aggregated and trend queries read results. Some functions below take
 * the database pool and others an open connection, which the handler then fetches itself. Every
 * command is registered as asynchronous, and the batch also moves its work to the blocking pool.
 */
#include "commands/language_metrics.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/runtime.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "language_metrics/aggregator.hpp"
#include "language_metrics/records.hpp"
#include "language_metrics/source.hpp"
#include "language_metrics/store.hpp"
#include "language_metrics/tracked_speaker.hpp"

namespace vellumora::commands {
namespace {

namespace lm = language_metrics;
using Text = std::optional<std::string>;

// One call of lang_add_multiple_to_analysis adds at most this many sources.
constexpr std::size_t kMaxSpeakersAtOnce = 1'000;
// The moving average of a trend spans at most a year of days.
constexpr std::int64_t kMaxTrendWindow = 365;

// Time stamp for the records, held at zero or above: a clock set before the epoch would give a
// negative value, so -5 becomes 0.
std::int64_t now() { return std::max<std::int64_t>(now_ms(), 0); }

Result<lm::TrackedSpeaker> lang_add_tracked_speaker(AppState& state, std::string speaker_id,
                                                    Text display_label, bool is_self) {
    return lm::add_tracked_speaker(state.db, speaker_id, display_label, is_self, now());
}

Result<void> lang_remove_tracked_speaker(AppState& state, std::string speaker_id) {
    // A failed connection ends the command here. The connection is held in a local, so it stays
    // valid through the delete and is given up on return.
    auto conn = TRY(db::db_conn(state.db));
    return lm::delete_tracked_speaker(*conn, speaker_id);
}

Result<std::vector<lm::TrackedSpeakerListItem>> lang_list_tracked_speakers(AppState& state) {
    auto conn = TRY(db::db_conn(state.db));
    return lm::list_tracked_speakers(*conn);
}

// Switches a speaker on or off while keeping it in the list, in contrast to
// lang_remove_tracked_speaker. The time of the change goes along with the flag.
Result<void> lang_set_tracked_speaker_active(AppState& state, std::string speaker_id,
                                             bool is_active) {
    auto conn = TRY(db::db_conn(state.db));
    return lm::set_tracked_active(*conn, speaker_id, is_active, now());
}

// Adds one speaker in one video as a source. Context, mood and notes are optional and are passed
// on as absent when not given.
Result<lm::LanguageSource> lang_add_speaker_to_analysis(AppState& state, std::string speaker_id,
                                                        std::int64_t video_id, Text context,
                                                        std::optional<std::int64_t> mood,
                                                        Text notes) {
    return lm::add_speaker_to_analysis(state.db, speaker_id, video_id, context, mood, notes, now());
}

// Adds several speakers of one video without context, mood or notes; those can be given through
// the single form.
Result<std::vector<lm::LanguageSource>> lang_add_multiple_to_analysis(
    AppState& state, std::vector<std::string> speaker_ids, std::int64_t video_id) {
    // Checked before any work, so an oversized call adds nothing. Exactly 1000 ids pass; 1001 fail
    // with "too many speakers at once: 1001 (at most 1000)".
    if (speaker_ids.size() > kMaxSpeakersAtOnce) {
        return fail(fmt::format("too many speakers at once: {} (at most {})", speaker_ids.size(),
                                kMaxSpeakersAtOnce));
    }
    // Read once, so all sources of one call carry the same time.
    const std::int64_t at = now();
    std::vector<lm::LanguageSource> out;
    out.reserve(speaker_ids.size());
    for (const auto& id : speaker_ids) {
        // The first failure ends the loop and the caller gets that error in place of a list. With
        // three ids and a failure on the second, the third is not tried, and nothing here takes
        // back the first.
        out.push_back(TRY(lm::add_speaker_to_analysis(state.db, id, video_id, {}, {}, {}, at)));
    }
    return out;
}

Result<void> lang_remove_speaker_from_analysis(AppState& state, std::string speaker_id,
                                               std::int64_t video_id) {
    return lm::remove_speaker_from_analysis(state.db, speaker_id, video_id);
}

Result<std::vector<lm::LanguageSource>> lang_list_video_sources(AppState& state,
                                                                std::int64_t video_id) {
    auto conn = TRY(db::db_conn(state.db));
    return lm::list_video_sources(*conn, video_id);
}

// Passes the current time although it is a query, so the preview is made relative to this moment.
Result<std::vector<lm::SpeakerPreview>> lang_preview_video_speakers(AppState& state,
                                                                    std::int64_t video_id) {
    return lm::preview_video_speakers(state.db, video_id, now());
}

// Long work on the blocking pool, one source at a time; the exit ends it between sources.
void lang_run_batch(App& app, std::shared_ptr<AppState> state,
                    std::shared_ptr<lm::BatchControl> control, Reply<lm::BatchRunResult> reply) {
    // State and control are captured as shared_ptrs, which keeps both alive until the batch is
    // over even if this function returned long before. The lambda is mutable because calling the
    // moved-in reply may change it.
    app.runtime().spawn_blocking([state, control, reply = std::move(reply)]() mutable {
        try {
            // The stop flag is passed by address, so control must outlive this call; the capture
            // sees to that. Whoever sets the flag ends the batch early.
            reply(lm::process_dirty_sources(state->db, &control->stop));
        } catch (const std::exception& e) {
            // Turns an exception into a failed reply, so the caller gets an answer and the
            // exception does not escape into the pool's thread.
            reply(fail(e.what()));
        }
    });
}

Result<std::vector<lm::DailyMetrics>> lang_get_daily_metrics(AppState& state,
                                                             std::string speaker_id,
                                                             std::string start_date,
                                                             std::string end_date) {
    return lm::query_daily_metrics(state.db, speaker_id, start_date, end_date);
}

// Like the daily query, but for periods of the given type; period_type and the bounds are passed
// on as text for the query to interpret.
Result<std::vector<lm::AggregatedMetrics>> lang_get_aggregated_metrics(AppState& state,
                                                                       std::string speaker_id,
                                                                       std::string period_type,
                                                                       std::string start,
                                                                       std::string end) {
    return lm::query_aggregated_metrics(state.db, speaker_id, period_type, start, end);
}

// Fetches the points of one metric and then smooths them, so the averaging works on query results
// and is not stored here.
Result<std::vector<lm::TrendPoint>> lang_get_trend(AppState& state, std::string speaker_id,
                                                   std::string metric, std::string period_type,
                                                   std::optional<std::int64_t> window) {
    // The speaker goes last here though it comes first in the command; all three are strings, so a
    // mix-up would compile.
    const auto pairs = TRY(lm::query_trend_points(state.db, metric, period_type, speaker_id));
    // Without a window there is no average; a given one is held between 1 and a year.
    const std::int64_t w = window ? std::clamp<std::int64_t>(*window, 1, kMaxTrendWindow) : 0;
    // A window of 400 arrives as 365, and 0 or -3 as 1. Just an absent window gives 0, so a caller
    // who sends 0 does not switch the average off.
    return lm::moving_averages(pairs, w);
}

Result<lm::AddAllVideosResult> lang_add_all_videos_for_speaker(AppState& state,
                                                               std::string speaker_id) {
    const auto added = TRY(lm::add_all_videos_for_speaker(state.db, speaker_id, now()));
    // The id can be moved now because the call above has finished with it; the answer pairs it
    // with the count so the caller can tell which speaker it belongs to.
    return lm::AddAllVideosResult{added, std::move(speaker_id)};
}

}  // namespace

void register_language_metrics_commands(CommandRegistry& r) {
    r.add_async("lang_add_tracked_speaker", {"state", "speakerId", "displayLabel", "isSelf"},
                lang_add_tracked_speaker);
    r.add_async("lang_remove_tracked_speaker", {"state", "speakerId"}, lang_remove_tracked_speaker);
    r.add_async("lang_list_tracked_speakers", {"state"}, lang_list_tracked_speakers);
    r.add_async("lang_set_tracked_speaker_active", {"state", "speakerId", "isActive"},
                lang_set_tracked_speaker_active);
    r.add_async("lang_add_speaker_to_analysis",
                {"state", "speakerId", "videoId", "context", "mood", "notes"},
                lang_add_speaker_to_analysis);
    r.add_async("lang_add_multiple_to_analysis", {"state", "speakerIds", "videoId"},
                lang_add_multiple_to_analysis);
    r.add_async("lang_remove_speaker_from_analysis", {"state", "speakerId", "videoId"},
                lang_remove_speaker_from_analysis);
    r.add_async("lang_list_video_sources", {"state", "videoId"}, lang_list_video_sources);
    r.add_async("lang_preview_video_speakers", {"state", "videoId"}, lang_preview_video_speakers);
    r.add_async("lang_run_batch", {"app", "state", "control", "reply"}, lang_run_batch);
    r.add_async("lang_get_daily_metrics", {"state", "speakerId", "startDate", "endDate"},
                lang_get_daily_metrics);
    r.add_async("lang_get_aggregated_metrics", {"state", "speakerId", "periodType", "start", "end"},
                lang_get_aggregated_metrics);
    // The caller's key is movingAvgWindow while the handler calls it window; pairing goes by
    // position, so the names may differ.
    r.add_async("lang_get_trend", {"state", "speakerId", "metric", "periodType", "movingAvgWindow"},
                lang_get_trend);
    r.add_async("lang_add_all_videos_for_speaker", {"state", "speakerId"},
                lang_add_all_videos_for_speaker);
}

}  // namespace vellumora::commands
