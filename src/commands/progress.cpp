/*
 * Serves the page's study-queue and progress requests by handing each one to the progress library
 * with the shared database handle. The commands that write store their change first and then read
 * the status again, so the caller gets the state after its own write and needs no second request.
 * Nothing is kept here between calls; the database is the only state the commands share.
 */
#include "commands/progress.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "core/json.hpp"
#include "db/settings.hpp"
#include "progress/dashboard.hpp"
#include "progress/due_counts.hpp"
#include "progress/progression.hpp"
#include "progress/streak.hpp"
#include "progress/study_queue.hpp"
#include "srs/series.hpp"

namespace vellumora::commands {
namespace {

// ---- the combined queue

Result<OrderedJson> study_queue_due(AppState& state, std::optional<std::string> deck_id,
                                    std::optional<bool> default_only) {
    // A missing defaultOnly counts as false, here and in study_queue_today, while a missing deckId
    // is passed on as it is.
    return progress::study_queue_json(
        TRY(progress::study_queue_due(state.db, deck_id, default_only.value_or(false))));
}

Result<srs::QueueCounts> study_queue_today(AppState& state, std::optional<std::string> deck_id,
                                           std::optional<bool> default_only) {
    return progress::study_queue_today(state.db, deck_id, default_only.value_or(false));
}

// The vocabulary and sentence cards due now, no daily limit.
Result<std::int64_t> srs_due_total(AppState& state) {
    // The cast fixes the reply's type to a signed 64-bit number, whatever integer type due_counts
    // uses.
    return static_cast<std::int64_t>(TRY(progress::due_counts(state.db)));
}

Result<std::array<std::int64_t, 2>> study_queue_counts(AppState& state) {
    return progress::study_queue_counts(state.db);
}

Result<std::vector<progress::StudyDeckCount>> study_queue_deck_list(AppState& state) {
    return progress::build_study_deck_list(state.db);
}

// ---- progress

Result<progress::DashboardData> dashboard_get_data(AppState& state,
                                                   std::optional<std::int64_t> range_days) {
    // stats_window_days settles what a missing range means, so the query itself is given a
    // definite window.
    return progress::daily_activity_series(state.db, srs::stats_window_days(range_days));
}

Result<progress::StreakStatus> streak_status(AppState& state) {
    return progress::streak_status_query(state.db);
}

Result<progress::StreakStatus> streak_set_goal(AppState& state, std::int64_t goal) {
    // Both limits are themselves allowed. The check stands before the write, so a refused goal
    // leaves the stored one as it was.
    if (goal < progress::kMinDailyGoal || goal > progress::kMaxDailyGoal) {
        return fail(fmt::format("daily goal must be between {} and {}, got {}",
                                progress::kMinDailyGoal, progress::kMaxDailyGoal, goal));
    }
    // Settings hold text, so the goal is written in decimal digits.
    TRY(db::app_setting_set(state.db, progress::kDailyGoalKey, std::to_string(goal)));
    return progress::streak_status_query(state.db);
}

Result<progress::StreakStatus> watch_accrue(AppState& state, std::int64_t video_id,
                                            std::int64_t active_ms) {
    // Zero and negative times are refused too. One call can add at most kMaxWatchChunkMs, so
    // longer watching has to arrive as several calls.
    if (active_ms < 1 || active_ms > progress::kMaxWatchChunkMs) {
        return fail(fmt::format("active_ms must be between 1 and {}, got {}",
                                progress::kMaxWatchChunkMs, active_ms));
    }
    TRY(progress::insert_watch_chunk(state.db, video_id, active_ms));
    return progress::streak_status_query(state.db);
}

Result<progress::ProgressionStatus> progression_status(AppState& state) {
    return progress::progression_snapshot_now(state.db);
}

Result<progress::ProgressionStatus> badges_mark_celebrated(AppState& state,
                                                           std::vector<std::string> ids) {
    // If the marks cannot be stored the call ends here, so a returned snapshot was read after they
    // were written.
    TRY(progress::mark_badges_celebrated(state.db, ids));
    return progress::progression_snapshot_now(state.db);
}

}  // namespace

// Each list names the handler's parameters in their order, so a change to a signature needs the
// same change here.
void register_progress_commands(CommandRegistry& r) {
    r.add_async("study_queue_due", {"state", "deckId", "defaultOnly"}, study_queue_due);
    r.add_async("study_queue_today", {"state", "deckId", "defaultOnly"}, study_queue_today);
    r.add_async("srs_due_total", {"state"}, srs_due_total);
    r.add_async("study_queue_counts", {"state"}, study_queue_counts);
    r.add_async("study_queue_deck_list", {"state"}, study_queue_deck_list);
    r.add_async("dashboard_get_data", {"state", "rangeDays"}, dashboard_get_data);
    r.add_async("streak_status", {"state"}, streak_status);
    r.add_async("streak_set_goal", {"state", "goal"}, streak_set_goal);
    r.add_async("watch_accrue", {"state", "videoId", "activeMs"}, watch_accrue);
    r.add_async("progression_status", {"state"}, progression_status);
    r.add_async("badges_mark_celebrated", {"state", "ids"}, badges_mark_celebrated);
}

}  // namespace vellumora::commands
