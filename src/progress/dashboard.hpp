#pragma once
// The progress dashboard in one call: the streak figures, totals of practice events by kind,
// watching time today and in total, today's events, average scores, events per local day for a
// heat map (the last 364 days) and for the chosen range, score trends per day, and the days
// bridged by streak freezes.
//
// Only reads, apart from the streak status it runs first (progress/streak.hpp). Safe from any
// thread; after the streak status, every read shares one pooled connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/series.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::progress {

// The heat map covers this many days of 86,400,000 ms back from now (not from a local midnight,
// so its first day is usually partial).
inline constexpr std::int64_t kHeatmapDays = 364;

struct DashboardData {
    std::int64_t streak_days = 0;
    std::int64_t best_streak = 0;
    std::int64_t today_count = 0;  // events of today, without watch units; 0 when unreadable
    std::int64_t total_events = 0;
    std::int64_t watch_today_ms = 0;
    std::int64_t watch_total_ms = 0;
    std::int64_t pron_count = 0;
    std::int64_t dictation_count = 0;
    std::int64_t vocab_review_count = 0;
    std::int64_t shadow_review_count = 0;
    std::optional<double> avg_pron_score;
    std::optional<double> avg_composite;
    std::vector<srs::DayCount> activity_heatmap;  // ascending, days with events only
    std::vector<srs::DayCount> daily_activity;
    std::vector<srs::DayValue> pron_trend;
    std::vector<srs::DayValue> composite_trend;
    std::vector<std::string> frozen_days;
};
// Keys in field order, camelCase ("streakDays" ... "frozenDays"); absent averages as null.
void to_json(nlohmann::ordered_json& j, const DashboardData& d);

// The dashboard with the range `range_days` back from now; below 1 means the whole history.
// Events are grouped by their stored day and chosen by created_at. Any failure but today's count
// fails the call ("malformed local day {day}" for a today without bounds).
[[nodiscard]] Result<DashboardData> daily_activity_series(const db::DbPool& pool,
                                                          std::int64_t range_days);

}  // namespace vellumora::progress
