// Calendar periods, their recomputation from the joined texts of their sources, and the reads
// of per-source rows, period rows and trends.

#include "language_metrics/aggregator.hpp"

#include <gtest/gtest.h>

#include "language_metrics/fixture.hpp"
#include "language_metrics/source.hpp"
#include "language_metrics/store.hpp"

namespace vellumora::language_metrics {
namespace {

// Pins down how a date maps to its week, month and year, how trailing averages treat gaps, and
// what the stored period rows hold. The first three tests call plain functions. The Aggregation
// tests share a database with one speaker: they insert sources, call aggregate_periods with the
// touched speaker and date pairs, and then read back through rows() or the query functions. Errors
// are compared by exact text, so rewording a message breaks a test.
TEST(Periods, IsoWeeksMonthsAndYears) {
    // The dates sit where the week's year and the calendar year part. 2024-12-30 is a Monday whose
    // week has its Thursday on 2025-01-02, so it belongs to 2025-W01; 2021-01-03 is the Sunday
    // that closes 2020-W53.
    const struct {
        std::string date, week, week_start, week_end, month, month_end;
    } cases[] = {
        {"2024-12-30", "2025-W01", "2024-12-30", "2025-01-05", "2024-12", "2024-12-31"},
        {"2021-01-03", "2020-W53", "2020-12-28", "2021-01-03", "2021-01", "2021-01-31"},
        {"2024-02-29", "2024-W09", "2024-02-26", "2024-03-03", "2024-02", "2024-02-29"},
        {"2023-02-01", "2023-W05", "2023-01-30", "2023-02-05", "2023-02", "2023-02-28"},
        {"2026-01-01", "2026-W01", "2025-12-29", "2026-01-04", "2026-01", "2026-01-31"},
    };
    for (const auto& c : cases) {
        const auto periods = periods_of(*parse_date(c.date));
        ASSERT_EQ(periods.size(), 3u);
        EXPECT_EQ(periods[0].type, "week");
        EXPECT_EQ(periods[0].key, c.week) << c.date;
        EXPECT_EQ(periods[1].key, c.month);
        // The year key follows the calendar date and not the ISO week: 2024-12-30 gives 2024
        // although its week key says 2025.
        EXPECT_EQ(periods[2].key, c.date.substr(0, 4));
        EXPECT_EQ(*period_bounds("week", c.week), (std::pair{c.week_start, c.week_end}));
        EXPECT_EQ(period_bounds("month", c.month)->second, c.month_end);
    }
    const std::pair<std::string, std::string> year{"2024-01-01", "2024-12-31"};
    EXPECT_EQ(*period_bounds("year", "2024"), year);
}

TEST(Periods, KeysAndDatesThatDoNotRead) {
    // A key of the wrong shape and a well-formed key for a week that does not exist give different
    // messages: 2024-W1 lacks a digit, while 2024 simply has no week 53. A bad month is reported
    // as the first day built from it, 2024-13-01.
    const struct {
        std::string type, key, error;
    } cases[] = {
        {"week", "2024W01", "invalid week key: 2024W01"},
        {"week", "2024-W1", "invalid week key: 2024-W1"},
        {"week", "2024-W53", "invalid ISO week: 2024-W53"},
        {"week", "2020-W00", "invalid ISO week: 2020-W00"},
        {"month", "2024-13", "invalid date: 2024-13-01"},
        {"decade", "2020", "unknown period_type: decade"},
    };
    for (const auto& c : cases) {
        const auto r = period_bounds(c.type, c.key);
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // The year 2020 does have 53 ISO weeks, so the limit depends on the year.
    EXPECT_TRUE(period_bounds("week", "2020-W53"));
    for (const std::string bad : {"2024-02-30", "2023-02-29", "2024-1-01", "2024/01/01",
                                  "2024-01-01 ", "", "20240101", "2024-00-10"}) {
        const auto r = parse_date(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().text(), "invalid date: " + bad);
    }
}

TEST(MovingAverages, TrailingWindowOverPresentValues) {
    const std::vector<std::pair<std::string, std::optional<double>>> pairs = {
        {"d1", 1.0}, {"d2", std::nullopt}, {"d3", 3.0}, {"d4", 5.0}};
    const auto three = moving_averages(pairs, 3);
    ASSERT_EQ(three.size(), 4u);
    // No average appears until three entries have been seen, and a missing entry still takes its
    // place in the window. At d3 the window is 1, missing, 3, which gives 4 / 2 = 2.0; at d4 it is
    // missing, 3, 5, which gives 4.0.
    const std::optional<double> expected[] = {std::nullopt, std::nullopt, 2.0, 4.0};
    // A missing value comes back as 0 in the point, yet it does not pull the average down.
    const double values[] = {1, 0, 3, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(three[i].moving_avg, expected[i]) << i;
        EXPECT_EQ(three[i].value, values[i]);
        EXPECT_EQ(three[i].date, pairs[i].first);
    }
    // A window below two entries yields no averages at all, and zero or negative widths are not an
    // error.
    for (const std::int64_t w : {0, 1, -3}) {
        for (const auto& p : moving_averages(pairs, w)) EXPECT_FALSE(p.moving_avg) << w;
    }
    // The window is full at the second entry but holds no present value, so there is nothing to
    // divide by.
    EXPECT_FALSE(moving_averages({{"d", std::nullopt}, {"e", std::nullopt}}, 2)[1].moving_avg);
}

class Aggregation : public testing::LanguageDb {
  protected:
    void SetUp() override {
        LanguageDb::SetUp();
        speaker("s");
    }
    // A processed source of "s" dated `date` whose cues are `texts`.
    std::int64_t source(const std::string& date, const std::vector<std::string>& texts) {
        const auto v = video();
        cues(v, "s", texts);
        exec(
            "INSERT INTO language_sources (speaker_id, video_id, speech_date, is_processed, "
            "is_dirty, added_at) VALUES ('s', ?1, ?2, 1, 0, 0)",
            v, date);
        return v;
    }
    // The range is wide enough to keep every period these tests make. A failed query is reported
    // and then read as an empty list, so the error is not dereferenced.
    std::vector<AggregatedMetrics> rows(const std::string& type) {
        auto r = query_aggregated_metrics(pool, "s", type, "0000-01-01", "9999-12-31");
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : std::vector<AggregatedMetrics>{};
    }
};

TEST_F(Aggregation, AWeekIsMeasuredFromItsJoinedTexts) {
    source("2024-12-30", {"One two three.", "Four"});
    source("2025-01-05", {"five six"});
    source("2025-01-06", {"next week"});
    const auto n = aggregate_periods(pool, {{"s", "2024-12-30"}, {"s", "2025-01-05"}});
    ASSERT_TRUE(n) << n.error().text();
    // 2025-W01, 2024-12, 2024, 2025-01, 2025.
    EXPECT_EQ(*n, 5u);
    const auto weeks = rows("week");
    ASSERT_EQ(weeks.size(), 1u);
    EXPECT_EQ(weeks[0].period_key, "2025-W01");
    EXPECT_EQ(weeks[0].period_start, "2024-12-30");
    EXPECT_EQ(weeks[0].period_end, "2025-01-05");
    EXPECT_EQ(weeks[0].source_count, 2);
    // The sources are joined by a space, so a sentence may run across them: "Four" and "five six"
    // form one, giving 6 words / 2 sentences = 3.0. Averaging the two sources' own lengths would
    // give 2.0.
    const auto joined = compute_metrics("One two three. Four five six");
    EXPECT_EQ(weeks[0].measures.tokens, joined.tokens);
    EXPECT_EQ(weeks[0].measures.avg_sentence_length, joined.avg_sentence_length);
    EXPECT_EQ(rows("month").size(), 2u);
    // The year 2025 holds both January sources, the untouched week 2025-W02 has no row.
    const auto years = rows("year");
    ASSERT_EQ(years.size(), 2u);
    EXPECT_EQ(years[1].source_count, 2);
    EXPECT_EQ(years[1].measures.tokens, 4u);
    // An unknown type is no error here, just an empty result, unlike in query_trend_points.
    EXPECT_TRUE(rows("day").empty());
}

TEST_F(Aggregation, AMovedDateRecomputesBothAndAnEmptyPeriodLosesItsRow) {
    source("2024-03-10", {"march words here"});
    ASSERT_TRUE(aggregate_periods(pool, {{"s", "2024-03-10"}}));
    ASSERT_EQ(rows("month").size(), 1u);
    exec("UPDATE language_sources SET speech_date = '2024-05-02'");
    // Both the old and the new date must be passed, or the March row would stay behind. The
    // returned count includes periods that end up without a row.
    const auto n = aggregate_periods(pool, {{"s", "2024-03-10"}, {"s", "2024-05-02"}});
    ASSERT_TRUE(n);
    // 2024-W10, 2024-03, 2024-W18, 2024-05 and 2024 once.
    EXPECT_EQ(*n, 5u);
    const auto months = rows("month");
    ASSERT_EQ(months.size(), 1u);
    EXPECT_EQ(months[0].period_key, "2024-05");
    EXPECT_EQ(rows("week").size(), 1u);
    EXPECT_EQ(rows("year")[0].source_count, 1);
}

TEST_F(Aggregation, ReadsByRangeAndTrendColumns) {
    source("2024-05-05", {"a b c"});
    source("2024-06-10", {"d e"});
    ASSERT_TRUE(aggregate_periods(pool, {{"s", "2024-05-05"}, {"s", "2024-06-10"}}));
    // May overlaps this range but starts on 2024-05-01, before its first day, so it is left out.
    const auto inside = query_aggregated_metrics(pool, "s", "month", "2024-05-10", "2024-12-31");
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 1u);
    EXPECT_EQ((*inside)[0].period_key, "2024-06");

    const auto months = query_trend_points(pool, "tokens", "month", "s");
    ASSERT_TRUE(months) << months.error().text();
    EXPECT_EQ(*months, (std::vector<std::pair<std::string, std::optional<double>>>{
                           {"2024-05-01", 3.0}, {"2024-06-01", 2.0}}));
    const auto types = query_trend_points(pool, "types", "month", "s");
    ASSERT_FALSE(types);
    EXPECT_EQ(types.error().text(), "unknown metric: types");
    EXPECT_EQ(*metric_column("tokens", true), "tokens");
    EXPECT_EQ(*metric_column("total_tokens", false), "total_tokens");
    EXPECT_EQ(query_trend_points(pool, "ttr", "Month", "s").error().text(),
              "unknown period_type: Month");
    EXPECT_EQ(query_daily_metrics(pool, "s", "2024-5-1", "2024-12-31").error().text(),
              "invalid date: 2024-5-1");
}

}  // namespace
}  // namespace vellumora::language_metrics
