#pragma once
// The progression snapshot: experience by source, the level, the week's experience (weeks run
// from Monday 00:00 UTC), the seventeen badges with their celebrations and the rewards summary,
// all derived from the practice tables and the reward ledger on every call. Every snapshot first
// runs the rewards step (progress/reward_grants.hpp), so its grants are already part of the figures
// it answers.
//
// Owns two settings: "badges_celebrated" (a JSON object of badge id -> milliseconds) and
// "badges_intro_done" ("true" once the badge introduction is not, or no longer, pending). Safe
// from any thread; the reads of one snapshot are not one transaction.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/rewards.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::progress {

inline constexpr const char* kBadgesCelebratedKey = "badges_celebrated";
inline constexpr const char* kBadgesIntroDoneKey = "badges_intro_done";

enum class BadgeMetric { BestStreak, WatchMs, Reviews, PronAttempts, DictationAttempts, GoalDays };
struct BadgeDefinition {
    std::string_view id;
    std::int64_t threshold = 0;
    BadgeMetric metric = BadgeMetric::BestStreak;
};
inline constexpr std::array<BadgeDefinition, 17> kBadgeDefinitions = {{
    {"streak_7", 7, BadgeMetric::BestStreak},
    {"streak_30", 30, BadgeMetric::BestStreak},
    {"streak_100", 100, BadgeMetric::BestStreak},
    {"streak_365", 365, BadgeMetric::BestStreak},
    {"watch_1h", 3'600'000, BadgeMetric::WatchMs},
    {"watch_10h", 36'000'000, BadgeMetric::WatchMs},
    {"watch_50h", 180'000'000, BadgeMetric::WatchMs},
    {"reviews_100", 100, BadgeMetric::Reviews},
    {"reviews_1k", 1'000, BadgeMetric::Reviews},
    {"reviews_5k", 5'000, BadgeMetric::Reviews},
    {"pron_10", 10, BadgeMetric::PronAttempts},
    {"pron_100", 100, BadgeMetric::PronAttempts},
    {"pron_1k", 1'000, BadgeMetric::PronAttempts},
    {"dictation_10", 10, BadgeMetric::DictationAttempts},
    {"dictation_100", 100, BadgeMetric::DictationAttempts},
    {"goal_days_10", 10, BadgeMetric::GoalDays},
    {"goal_days_50", 50, BadgeMetric::GoalDays},
}};

struct XpBySource {
    std::int64_t pron = 0;
    std::int64_t dictation = 0;
    std::int64_t reviews = 0;
    std::int64_t watch = 0;
    std::int64_t instant = 0;
    std::int64_t bonus = 0;
};

struct Badge {
    std::string id;
    bool earned = false;
    std::int64_t progress = 0;  // not capped at the threshold
    std::int64_t threshold = 0;
    std::optional<std::int64_t> celebrated_at;
};

struct ProgressionStatus {
    std::int64_t xp = 0;
    std::int64_t level = 0;
    double level_progress = 0;  // 0..1 of the way to the next level
    XpBySource xp_by_source;
    std::int64_t weekly_xp = 0;
    std::string week_key;  // the UTC ISO week, "%G-W%V"
    std::vector<Badge> badges;
    bool intro_pending = false;
    srs::RewardsSummary rewards;
};
// Keys in the order of the fields, each record's own too ("xpBySource", "celebratedAt",
// "refKey", ...); absent values as null.
void to_json(nlohmann::ordered_json& j, const ProgressionStatus& s);

// The level of `xp`: the largest L >= 0 with 50 × L² <= xp, and the share of the way to the next.
struct Level {
    std::int64_t level = 0;
    double progress = 0;
};
[[nodiscard]] Level level_for_xp(std::int64_t xp);
// Monday 00:00 UTC of the week holding `now_ms`, and that week's "%G-W%V".
[[nodiscard]] std::int64_t week_start_ms(std::int64_t now_ms);
[[nodiscard]] std::string week_key(std::int64_t now_ms);

// The snapshot at `now_ms` (the rewards step's time stamp too). A corrupt "badges_celebrated" is
// reported on standard error ("[progression] resetting corrupt badges_celebrated: {error}") and
// read as empty; the first snapshot without an earned badge marks the introduction done.
[[nodiscard]] Result<ProgressionStatus> progression_snapshot(const db::DbPool& pool,
                                                             std::int64_t now_ms);
// The same at study_now_ms().
[[nodiscard]] Result<ProgressionStatus> progression_snapshot_now(const db::DbPool& pool);

// Records each id not celebrated yet with the current time (ids are not checked; an id already
// there keeps its first time) and marks the introduction done, in one immediate transaction. An
// empty list still marks the introduction done.
[[nodiscard]] Result<void> mark_badges_celebrated(const db::DbPool& pool,
                                                  const std::vector<std::string>& ids);

}  // namespace vellumora::progress
