#pragma once
// The statistics page of the sentence cards in one call: ready cards by learning state, the cards
// due now and reviewed today, reviews and new cards per local day, an 84-day heat map, the
// ratings, histograms of intervals, difficulty and stability, and the twenty newest cards,
// optionally for one card kind only.
//
// Only reads; every statement runs on one pooled connection, outside a transaction. Safe from any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/series.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::study {

// The heat map's fixed span, 84 days of 86,400,000 ms back from now.
inline constexpr std::int64_t kStatsHeatmapDays = 84;

// One of the newest cards.
struct SentenceStatsCard {
    std::string card_id;
    std::string text;
    std::string card_kind;
    std::string media_title;  // "" without a library item
    std::string learning_state;
    std::int64_t interval_days = 0;
    std::optional<double> difficulty;
    std::optional<double> stability;
    std::optional<std::int64_t> due_at_ms;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> video_id;
    std::int64_t start_ms = 0;
};

struct RatingCounts {
    std::int64_t again = 0;
    std::int64_t hard = 0;
    std::int64_t good = 0;
    std::int64_t easy = 0;
};

struct SentenceStats {
    std::int64_t total = 0;
    std::int64_t new_count = 0;
    std::int64_t learning_count = 0;
    std::int64_t relearning_count = 0;
    std::int64_t young_count = 0;   // Review, interval below 21 days
    std::int64_t mature_count = 0;  // Review, interval of 21 days or more
    std::int64_t suspended_count = 0;
    std::int64_t due_now = 0;
    std::int64_t today_reviewed = 0;  // distinct cards; 0 when that one count fails
    std::vector<srs::DayCount> daily_reviews;
    std::vector<srs::DayCount> daily_added;
    std::vector<srs::DayCount> heatmap;
    RatingCounts rating_counts;
    std::vector<srs::HistogramBin> interval_histogram;
    std::vector<srs::HistogramBin> difficulty_histogram;  // x = round(difficulty × 10) × 10
    std::vector<srs::HistogramBin> stability_histogram;  // x = the lower edge of the stability band
    std::vector<SentenceStatsCard> recent_cards;
};
// {"total","newCount","learningCount","relearningCount","youngCount","matureCount","dueNow",
// "todayReviewed","suspendedCount","dailyReviews","dailyAdded","heatmap","intervalHistogram",
// "difficultyHistogram","stabilityHistogram","ratingCounts","recentCards"}; a card
// {"cardId","text","cardKind","mediaTitle","learningState","intervalDays","difficulty",
// "stability","dueAtMs","createdAt","videoId","startMs"}.
void to_json(nlohmann::ordered_json& j, const SentenceStats& s);

// The lower edge of the stability band (in days) that holds `stability`: 0, 1, 3, 7, 14, 21, 30,
// 60, 90 or 180.
[[nodiscard]] double stability_band(double stability);

// The statistics at now with the range `range_days` back from now (below 1: the whole history),
// for cards of `kind` only when given. Any failing statement but today's reviewed count fails the
// call.
[[nodiscard]] Result<SentenceStats> sentence_stats(const db::DbPool& pool, std::int64_t range_days,
                                                   const std::optional<std::string>& kind);

}  // namespace vellumora::study
