#pragma once
// Daily challenges and the rewards step. Each local day has three challenges picked from seven
// templates by the day text alone; nothing is granted when the practice happens: the rewards
// step, run at the start of every progression snapshot, looks at what the day's practice has
// reached so far and writes the missing reward events (challenges, the day's completion with a
// possible streak freeze, the goal jackpot, personal records) in one "BEGIN IMMEDIATE"
// transaction, re-checking every condition inside it. Grants go through the ledger's writer, so
// each happens at most once per day.
//
// The three random amounts come from the engine's draws (srs/draws.hpp). Safe from any
// thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "srs/rewards.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::progress {

struct ChallengeTemplate {
    std::string_view id;
    std::int64_t target = 0;
    std::int64_t base_xp = 0;
};
inline constexpr std::array<ChallengeTemplate, 7> kChallengeTemplates = {{
    {"shadow_lines", 5, 25},    // pronunciation attempts today
    {"pron_score", 3, 40},      // ... scoring at least 85 (composite, else plain)
    {"review_cards", 15, 25},   // vocabulary and sentence reviews today
    {"dictation", 3, 30},       // dictation attempts today
    {"new_video", 1, 35},       // items practised today for the first time
    {"earn_xp", 150, 30},       // today's experience
    {"watch_minutes", 15, 20},  // whole minutes watched today
}};
// Experience weights of the per-day and lifetime experience.
inline constexpr std::int64_t kPronXp = 15;
inline constexpr std::int64_t kDictationXp = 10;
inline constexpr std::int64_t kReviewXp = 5;
inline constexpr std::int64_t kInstantLineXp = 2;  // per distinct line and local day
inline constexpr std::int64_t kWatchMinuteXp = 2;  // per whole minute
inline constexpr std::int64_t kRecordXp = 15;      // a personal record
inline constexpr double kPronScoreThreshold = 85;  // the "pron_score" challenge

// The day's three template indexes, distinct, in pick order: a 64-bit FNV-1a hash of the day
// text (lowest bit set) seeds a xorshift generator that shuffles 0..6.
[[nodiscard]] std::array<std::size_t, 3> pick_daily_challenges(std::string_view day);

// Today's measure of a template over the local day [start_ms, end_ms) named `day`; "earn_xp"
// uses `today_xp` when given and computes it otherwise.
[[nodiscard]] Result<std::int64_t> challenge_progress(db::Connection& conn,
                                                      const ChallengeTemplate& t,
                                                      std::string_view day, std::int64_t start_ms,
                                                      std::int64_t end_ms,
                                                      std::optional<std::int64_t> today_xp);

// The experience of `day` (reward events not included) and the best of any earlier day (0 when
// none).
struct DailyXp {
    std::int64_t today = 0;
    std::int64_t best_earlier = 0;
};
[[nodiscard]] Result<DailyXp> daily_xp_by_day(db::Connection& conn, std::string_view day);

// The amounts of the three draws: the day's completion (25/50/75/150), whether a freeze is won
// (below 0.2), the goal jackpot (10/20/30/50/100).
[[nodiscard]] std::int64_t daily_complete_xp(double draw);
[[nodiscard]] bool freeze_roll_won(double draw);
[[nodiscard]] std::int64_t goal_jackpot_xp(double draw);

struct RewardsStepResult {
    std::vector<srs::Challenge> challenges;  // with `awarded` as it stands after the step
    DailyXp xp;                              // from before any grant of the step
};
// The rewards step for the local day `today` at `now_ms` (the time stamp of every grant). Today
// without bounds fails with "malformed local day {day}"; any failure inside the transaction
// rolls every grant back.
[[nodiscard]] Result<RewardsStepResult> run_rewards_step(const db::DbPool& pool,
                                                         std::int64_t now_ms,
                                                         std::string_view today);

}  // namespace vellumora::progress
