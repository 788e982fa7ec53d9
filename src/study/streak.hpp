#pragma once
// The daily streak: which local days count as practice days, how long the current and the best
// runs of them are, whether today's goal is met, and the streak freezes spent to bridge missed
// days; also the store of active watching time.
//
// A practice ("activity") event is one row of pronunciation_attempts, dictation_attempts,
// review_logs or sentence_review_logs, on the local day stored with it. Days before the rule day
// ("streak_rule_since") count with any event; from the rule day on a day counts only once it is
// recorded in "streak_completed_days", which only a status query writes. The rule day itself is
// met by any practice at all, whenever it comes that day. So that a day whose goal
// was met is not lost because no status query ran on it, a status query first replays the days
// since the last recorded one (never before the rule day) as their own queries would have run.
//
// Reading the status writes: the rule day once, completed days, "freeze_consume" rows. Each write
// runs in its own "BEGIN IMMEDIATE" transaction that reads what it changes, so concurrent queries
// record a day once and bridge a gap once. Safe from any thread; at most one pooled connection is
// held at a time.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::study {

inline constexpr const char* kDailyGoalKey = "daily_goal";
inline constexpr const char* kStreakRuleSinceKey = "streak_rule_since";
inline constexpr const char* kStreakCompletedDaysKey = "streak_completed_days";

inline constexpr std::int64_t kDefaultDailyGoal = 10;
inline constexpr std::int64_t kMinDailyGoal = 1;
inline constexpr std::int64_t kMaxDailyGoal = 999;
// One unit of today's credit per whole 5 minutes of watching.
inline constexpr std::int64_t kWatchUnitMs = 300'000;
// The most one watching report may carry.
inline constexpr std::int64_t kMaxWatchChunkMs = 600'000;

// The four tables of activity events as one table ev(day, created_at), to prefix a query with.
inline constexpr std::string_view kActivityEvents =
    "WITH ev(day, created_at) AS (SELECT day, created_at FROM pronunciation_attempts UNION ALL "
    "SELECT day, created_at FROM dictation_attempts UNION ALL SELECT day, created_at FROM "
    "review_logs UNION ALL SELECT day, created_at FROM sentence_review_logs) ";
// The same tables one by one, for statements that group each table on its own indexes.
inline constexpr const char* kActivityTables[] = {"pronunciation_attempts", "dictation_attempts",
                                                  "review_logs", "sentence_review_logs"};

struct StreakStatus {
    std::int64_t streak_days = 0;  // the run of covered days ending today, or yesterday
    std::int64_t best_streak = 0;
    std::int64_t today_count = 0;  // today's events + one per whole 5 minutes of watching today
    std::int64_t daily_goal = kDefaultDailyGoal;
    bool goal_met_today = false;  // today is a recorded completed day
    std::int64_t frozen_in_streak = 0;
};
// {"streakDays","bestStreak","todayCount","dailyGoal","goalMetToday","frozenInStreak"}.
void to_json(nlohmann::ordered_json& j, const StreakStatus& s);

// Day numbers (days since 1970-01-01), ascending.
using DaySet = std::set<std::int64_t>;

// The stored goal read as a whole signed decimal (an optional sign), clamped to 1..999; the
// default 10 when there is none, or for an empty text, a lone sign, any other character or a
// number beyond 64 bits.
[[nodiscard]] std::int64_t parse_daily_goal(const std::optional<std::string>& stored);

// The status as of now (study_now_ms), with the writes described above. Today without bounds
// fails with "malformed local day {day}"; database failures are passed on.
[[nodiscard]] Result<StreakStatus> streak_status_query(const db::DbPool& pool);

// One row of watching time, stamped with the current time and its local day. The value is not
// checked here.
[[nodiscard]] Result<void> insert_watch_chunk(const db::DbPool& pool, std::int64_t video_id,
                                              std::int64_t active_ms);

// Appends `day` to the completed days when `goal_met` and it is not there yet, in one immediate
// transaction; the list after it. A stored list that does not read as a JSON array of texts is
// reported on standard error ("[streak] resetting corrupt streak_completed_days: {error}") and
// taken as empty.
[[nodiscard]] Result<std::vector<std::string>> mark_streak_day_completed(const db::DbPool& pool,
                                                                         std::string_view day,
                                                                         bool goal_met);

// Spends freezes, as of the day `today`, when today is a streak day and yesterday is neither a
// streak day nor frozen: the gap back to the last covered day is bridged whole, with one
// "freeze_consume" row per day, when the freezes held before its first day cover it; otherwise
// nothing is written. The frozen days after it.
[[nodiscard]] Result<DaySet> consume_streak_freeze(const db::DbPool& pool,
                                                   const DaySet& streak_days, std::int64_t today);

// The activity days before the rule day plus every completed day; texts without a day number
// are skipped, and a rule day without one lets every activity day count.
[[nodiscard]] DaySet streak_day_set(const std::vector<std::string>& activity_days,
                                    const std::vector<std::string>& completed_days,
                                    std::string_view rule_since);
// The days of every "freeze_consume" row.
[[nodiscard]] Result<DaySet> frozen_day_set(db::Connection& conn);
// The distinct days of the activity events, ascending.
[[nodiscard]] Result<std::vector<std::string>> activity_days(db::Connection& conn);
// The consecutive days of `days` going back from `day` (or from the day before when `day` is not
// in it).
[[nodiscard]] std::int64_t current_run_length(const DaySet& days, std::int64_t day);
[[nodiscard]] std::int64_t longest_run_length(const DaySet& days);

// A stored list of completed days; none when it is not a JSON array of texts (with the reader's
// message).
[[nodiscard]] Result<std::vector<std::string>> completed_days_from_text(std::string_view text);

}  // namespace vellumora::study
