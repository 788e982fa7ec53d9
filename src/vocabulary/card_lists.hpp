#pragma once
// The read side of the card table: the card lists (one media item's cards, every card with its
// deck and tags), the cards due now, the counts commands need before they act, the statistics of
// the vocabulary view, and the references to card-media files.
//
// "Due" is study::kVocabDueCondition everywhere: not suspended, and New, Learning or Relearning
// whatever the due time, or Review with no due time or one not later than now. Lists are read
// whole; the first row that fails to read fails the list. Each operation checks one pooled
// connection out for its statements; errors are SQLite's texts. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/card_records.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class DbPool;
class Statement;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

// The cards due at `now_ms` (milliseconds since 1970), earliest first by
// COALESCE(due_at_ms, last_review_ms, 0), no tie-break and no limit. With `default_only` only
// cards without a deck (the deck id is then ignored); else with a deck id only that deck's.
[[nodiscard]] Result<std::vector<VocabCard>> list_due_cards_at(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only,
    std::int64_t now_ms);
// The same at the current time.
[[nodiscard]] Result<std::vector<VocabCard>> list_due_cards(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);

// One media item's cards, newest first; deckId and deckName null and tags empty for every item.
[[nodiscard]] Result<std::vector<VocabCardListItem>> list_cards_for_media(const db::DbPool& pool,
                                                                          std::int64_t media_id);
// Every card, newest first, with its deck and tags.
[[nodiscard]] Result<std::vector<VocabCardListItem>> list_all_cards(const db::DbPool& pool);

// Row readers of the two list queries (28 and 31 columns), and the analysis columns they share:
// lang at `lang_col`, then analysis_state, lemma, upos, lexical_features, proposed_analysis and
// analysis_error from `first_col` on.
[[nodiscard]] Result<VocabCardListItem> read_media_card_list_item(const db::Statement& row);
[[nodiscard]] Result<VocabCardListItem> read_card_list_item(const db::Statement& row);
[[nodiscard]] Result<CardAnalysisSummary> read_card_analysis_columns(const db::Statement& row,
                                                                     int lang_col, int first_col);

// A card's tag list: a JSON array of strings with optional white space around it; anything else
// is malformed (none).
[[nodiscard]] std::optional<std::vector<std::string>> parse_tags(std::string_view text);
// The stored text of a tag list: compact JSON, "[]" when it cannot be written.
[[nodiscard]] std::string tags_json(const std::vector<std::string>& tags);

struct DayCount {
    std::string day;  // a local date, 2026-03-07
    std::int64_t count = 0;
};
struct HistogramBin {
    double x = 0;
    std::int64_t count = 0;
};
struct RecentVocabCard {
    std::string card_id;
    std::string target_word;
    std::string media_title;
    std::string learning_state;
    std::int64_t interval_days = 0;
    std::optional<double> difficulty;
    std::optional<double> stability;
    std::optional<std::int64_t> due_at_ms;
    std::int64_t created_at = 0;
};
// The statistics page: total, newCount, learningCount, relearningCount, youngCount, matureCount,
// dueNow, todayReviewed, dailyReviews, dailyAdded, heatmap, intervalHistogram,
// difficultyHistogram, stabilityHistogram, recentCards.
struct VocabStats {
    std::int64_t total = 0;
    std::int64_t new_count = 0;
    std::int64_t learning_count = 0;
    std::int64_t relearning_count = 0;
    std::int64_t young_count = 0;   // Review, interval below 21 days
    std::int64_t mature_count = 0;  // Review, interval of 21 days or more
    std::int64_t due_now = 0;
    std::int64_t today_reviewed = 0;
    std::vector<DayCount> daily_reviews;
    std::vector<DayCount> daily_added;
    std::vector<DayCount> heatmap;  // the last 84 days, whatever the range
    std::vector<HistogramBin> interval_histogram;
    std::vector<HistogramBin> difficulty_histogram;  // x = round(difficulty × 10) × 10
    std::vector<HistogramBin> stability_histogram;   // x = the bucket's lower edge
    std::vector<RecentVocabCard> recent_cards;       // the 20 newest
};
void write_json(JsonWriter& w, const VocabStats& s);

// The statistics over the last `range_days` days (all time below 1). Local days follow the
// machine's time zone. The statements run in order outside a transaction and the first failure
// is the error, except today's count of reviewed cards, which is 0 (with a warning in the log)
// when it cannot be read.
[[nodiscard]] Result<VocabStats> vocab_stats_queries(const db::DbPool& pool,
                                                     std::int64_t range_days);

[[nodiscard]] Result<std::int64_t> count_vocab_cards(const db::DbPool& pool);
// How many card and occurrence rows name `file` in one of their six media and audio columns.
[[nodiscard]] Result<std::int64_t> media_file_ref_count(const db::DbPool& pool,
                                                        std::string_view file);
// A card's media_file; none when the card has none or does not exist.
[[nodiscard]] Result<std::optional<std::string>> card_media_file(const db::DbPool& pool,
                                                                 std::string_view card_id);

}  // namespace vellumora::vocabulary
