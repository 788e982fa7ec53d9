// Sentence statistics: counts by state and kind, the per-day series and their windows, ratings,
// the three histograms, the newest cards, and the record's key order.

#include "study/sentence_stats.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/progress_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// Checks sentence statistics against rows seeded straight into the card and review tables. One
// call to sentence_stats fills the whole record, but its filters reach different parts: the card
// kind narrows the counts, histograms, heatmap and ratings, while the range in days limits the
// daily series and the ratings and leaves the heatmap alone. Tests therefore seed cards and
// reviews on both sides of each limit and call stats() again with another range or kind.
class SentenceStatsDb : public ProgressDb {
  protected:
    // The id doubles as the card's text, and subtitle and times are constants that the
    // newest-cards record shows again. Optional values left out are stored as null.
    void card(const std::string& id, const std::string& state, std::int64_t interval,
              std::optional<double> stability = std::nullopt,
              std::optional<double> difficulty = std::nullopt,
              const std::string& kind = "shadowing", std::int64_t created_at = 0,
              std::optional<std::int64_t> suspended = std::nullopt,
              const std::string& status = "ready", std::optional<std::int64_t> due = std::nullopt) {
        auto r = db().execute(
            "INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, "
            "learning_state, interval_days, stability, difficulty, card_kind, created_at, "
            "suspended_at, status, due_at_ms) VALUES (?1, 1, ?1, 5, 9, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
            "?9, ?10)",
            id, state, interval, stability, difficulty, kind, created_at, suspended, status, due);
        ASSERT_TRUE(r) << r.error().text();
    }
    // A failed call is recorded as a test failure and gives an empty record, so the caller's
    // remaining checks can still run.
    SentenceStats stats(std::int64_t range = 30, std::optional<std::string> kind = std::nullopt) {
        auto s = sentence_stats(pool, range, kind);
        EXPECT_TRUE(s) << s.error().text();
        return s ? *s : SentenceStats{};
    }
    // Only the bin positions, so a test can compare which bins exist apart from their counts.
    static std::vector<double> xs(const std::vector<HistogramBin>& bins) {
        std::vector<double> out;
        for (const auto& b : bins) out.push_back(b.x);
        return out;
    }
};

TEST(SentenceStatsRecords, StabilityBands) {
    // A band is named by its lower bound, which belongs to it: 2.9 falls in 1 and 3 in 3. The last
    // band is open, so 400 falls in 180.
    const std::pair<double, double> cases[] = {
        {0.0, 0},  {0.5, 0}, {0.999, 0},  {1, 1},     {2.9, 1},   {3, 3},   {7, 7},
        {13.9, 7}, {14, 14}, {21, 21},    {29.9, 21}, {30, 30},   {59, 30}, {60, 60},
        {89, 60},  {90, 90}, {179.9, 90}, {180, 180}, {400, 180},
    };
    for (const auto& [stability, band] : cases) {
        EXPECT_EQ(stability_band(stability), band) << stability;
    }
}

TEST_F(SentenceStatsDb, EmptyTables) {
    nlohmann::ordered_json j = stats();
    // With no data the lists are empty arrays, not null, and all four ratings are present with 0.
    EXPECT_EQ(
        j.dump(),
        R"({"total":0,"newCount":0,"learningCount":0,"relearningCount":0,"youngCount":0,"matureCount":0,"dueNow":0,"todayReviewed":0,"suspendedCount":0,"dailyReviews":[],"dailyAdded":[],"heatmap":[],"intervalHistogram":[],"difficultyHistogram":[],"stabilityHistogram":[],"ratingCounts":{"again":0,"hard":0,"good":0,"easy":0},"recentCards":[]})");
}

TEST_F(SentenceStatsDb, CountsByStateAndKind) {
    card("n", "New", 0);
    card("l", "Learning", 0);
    card("r", "Relearning", 0, std::nullopt, std::nullopt, "dictation");
    // Review cards are split by interval: 0 days counts as young here and the next card's 21 as
    // mature.
    card("young", "Review", 0, std::nullopt, std::nullopt, "shadowing", 0, std::nullopt, "ready",
         at_day(5));
    // Suspended, yet still part of the total and of the mature count; only the due count drops it.
    card("mature", "Review", 21, std::nullopt, std::nullopt, "shadowing", 0, at_day(-1), "ready",
         at_day(-1));
    // A pending card is counted nowhere: the total stays at 5 and the new count at 1.
    card("draft", "New", 0, std::nullopt, std::nullopt, "shadowing", 0, std::nullopt, "pending");
    auto s = stats();
    EXPECT_EQ(s.total, 5);
    EXPECT_EQ(s.new_count, 1);
    EXPECT_EQ(s.learning_count, 1);
    EXPECT_EQ(s.relearning_count, 1);
    EXPECT_EQ(s.young_count, 1);
    EXPECT_EQ(s.mature_count, 1);
    EXPECT_EQ(s.suspended_count, 1);
    EXPECT_EQ(s.due_now, 3);  // the overdue mature card is suspended; "young" is due later
    s = stats(30, "dictation");
    EXPECT_EQ(s.total, 1);
    EXPECT_EQ(s.relearning_count, 1);
    EXPECT_EQ(s.due_now, 1);
    EXPECT_EQ(s.new_count, 0);
}

TEST_F(SentenceStatsDb, HistogramsAndTheNewestCards) {
    // Difficulty is scaled by 100 and rounded to the nearest ten: 7.25 gives 725 and goes to 730,
    // 0.53 gives 53 and goes to 50, and 10.0 gives 1000.
    card("a", "Review", 3, 21.0, 7.25, "shadowing", 100);
    card("b", "Review", 3, 0.5, 0.53, "shadowing", 200);
    card("c", "Review", 0, 400.0, 10.0, "dictation", 300);  // interval 0: in no interval bin
    // A New card stays out of the interval histogram despite its 12 days, but its stability of 7
    // is counted.
    card("d", "New", 12, 7.0, std::nullopt, "shadowing", 400);
    // The newest row of all, but pending, so it must be missing from the recent cards, and its
    // stability of 1.0 must not open a band at 1.
    card("p", "Review", 5, 1.0, 1.0, "shadowing", 500, std::nullopt, "pending");
    auto s = stats();
    ASSERT_EQ(s.interval_histogram.size(), 1u);
    EXPECT_EQ(s.interval_histogram[0].x, 3.0);
    EXPECT_EQ(s.interval_histogram[0].count, 2);
    EXPECT_EQ(xs(s.difficulty_histogram), (std::vector<double>{50, 730, 1000}));
    EXPECT_EQ(xs(s.stability_histogram), (std::vector<double>{0, 7, 21, 180}));
    EXPECT_EQ(s.young_count, 3);  // interval 0 is young

    nlohmann::ordered_json j = s;
    EXPECT_EQ(j["difficultyHistogram"].dump(),
              R"([{"x":50.0,"count":1},{"x":730.0,"count":1},{"x":1000.0,"count":1}])");
    EXPECT_EQ(j["stabilityHistogram"][2].dump(), R"({"x":21.0,"count":1})");
    // The four ready cards, newest first: d (400), c (300), b (200), a (100).
    ASSERT_EQ(j["recentCards"].size(), 4u);
    EXPECT_EQ(
        j["recentCards"][0].dump(),
        R"({"cardId":"d","text":"d","cardKind":"shadowing","mediaTitle":"","learningState":"New","intervalDays":12,"difficulty":null,"stability":7.0,"dueAtMs":null,"createdAt":400,"videoId":null,"startMs":5})");
    EXPECT_EQ(s.recent_cards[3].card_id, "a");
    EXPECT_EQ(stats(30, "dictation").stability_histogram.size(), 1u);
}

TEST_F(SentenceStatsDb, ReviewSeriesWindowsAndRatings) {
    // Created 40 days ago, so the default 30-day range leaves it out of the daily additions.
    card("a", "Review", 3, std::nullopt, std::nullopt, "shadowing", at_day(-40));
    card("d", "Review", 3, std::nullopt, std::nullopt, "dictation", at_day(0));
    // Three reviews of one card on one day: they add 3 to the day's count but 1 to today's
    // distinct cards.
    for (int i = 0; i < 3; ++i) add_review(at_day(0), "sentence_review_logs", "a", "Good");
    add_review(at_day(0), "sentence_review_logs", "d", "Again");
    add_review(at_day(-10), "sentence_review_logs", "a", "Hard");
    add_review(at_day(-50), "sentence_review_logs", "a", "Easy");
    add_review(at_day(-100), "sentence_review_logs", "a", "good");  // an unknown rating text
    add_review(at_day(0), "sentence_review_logs", "gone", "Good");  // its card was deleted
    add_review(at_day(0), "review_logs", "a", "Good");              // a vocabulary review

    auto s = stats();
    EXPECT_EQ(s.today_reviewed, 2);  // distinct cards
    // Only today and ten days ago lie within 30 days. The series runs from old to new, so back()
    // is today: three Good and one Again, without the deleted card's review.
    EXPECT_EQ(s.daily_reviews.size(), 2u);
    EXPECT_EQ(s.daily_reviews.back().day, "2025-01-02");
    EXPECT_EQ(s.daily_reviews.back().count, 4);
    // The reviews 0, 10 and 50 days back fall inside the window, and the one 100 days back does
    // not.
    EXPECT_EQ(s.heatmap.size(), 3u);  // 84 days whatever the range
    EXPECT_EQ(s.rating_counts.good, 3);
    EXPECT_EQ(s.rating_counts.again, 1);
    EXPECT_EQ(s.rating_counts.hard, 1);
    EXPECT_EQ(s.rating_counts.easy, 0);
    ASSERT_EQ(s.daily_added.size(), 1u);
    EXPECT_EQ(s.daily_added[0].day, "2025-01-02");

    // A range of zero or less means the whole history: four review days, both cards' creation days
    // and the Easy from 50 days ago. The heatmap keeps its own window.
    for (std::int64_t whole : {0, -5}) {
        s = stats(whole);
        EXPECT_EQ(s.daily_reviews.size(), 4u) << whole;
        EXPECT_EQ(s.rating_counts.easy, 1) << whole;
        EXPECT_EQ(s.heatmap.size(), 3u) << whole;
        EXPECT_EQ(s.daily_added.size(), 2u) << whole;
    }

    // Only d is a dictation card, with its single Again today, so a's reviews disappear from every
    // figure.
    s = stats(30, "dictation");
    EXPECT_EQ(s.today_reviewed, 1);
    EXPECT_EQ(s.rating_counts.good, 0);
    EXPECT_EQ(s.rating_counts.again, 1);
    EXPECT_EQ(s.heatmap.size(), 1u);
}

TEST_F(SentenceStatsDb, DaysAreLocal) {
    // POSIX zone strings count hours west, so -1 means one hour east of UTC.
    ScopedTimeZone east("CET-1");
    card("a", "Review", 3);
    // 2025-01-01 23:30 UTC is 00:30 on 2025-01-02 one hour east.
    add_review(1'735'774'200'000, "sentence_review_logs", "a");
    const auto s = stats();
    ASSERT_EQ(s.daily_reviews.size(), 1u);
    EXPECT_EQ(s.daily_reviews[0].day, "2025-01-02");
    // Today is worked out in the same local zone, so a review that UTC puts on the 1st counts as
    // today's.
    EXPECT_EQ(s.today_reviewed, 1);
}

TEST_F(SentenceStatsDb, ACardThatDoesNotReadFailsTheCall) {
    // SQLite keeps the unconvertible text in the integer column, so the insert succeeds.
    sql("INSERT INTO sentence_cards (card_id, subtitle_id, text, start_ms, end_ms, created_at, "
        "interval_days) VALUES ('bad', 1, 't', 0, 1, 0, 'many')");
    // One unreadable card fails the whole call; no partial statistics come back.
    auto s = sentence_stats(pool, 30, std::nullopt);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "Invalid column type Text at index: 5, name: interval_days");
}

}  // namespace
}  // namespace vellumora::testing
