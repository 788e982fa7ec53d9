// The dashboard: totals, watching time, today's events, averages, the per-day series with their
// two windows, trends and frozen days, and the record's JSON.

#include "progress/dashboard.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "progress/streak.hpp"
#include "support/progress_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;
using namespace vellumora::progress;

class Dashboard : public ProgressDb {
  protected:
    DashboardData data(std::int64_t range = 30) {
        auto d = daily_activity_series(pool, range);
        EXPECT_TRUE(d) << d.error().text();
        return d ? *d : DashboardData{};
    }
    static std::vector<std::string> days_of(const std::vector<DayCount>& series) {
        std::vector<std::string> out;
        for (const auto& d : series) out.push_back(d.day + ":" + std::to_string(d.count));
        return out;
    }
};

TEST_F(Dashboard, EmptyDatabase) {
    nlohmann::ordered_json j = data();
    EXPECT_EQ(
        j.dump(),
        R"({"streakDays":0,"bestStreak":0,"todayCount":0,"totalEvents":0,"watchTodayMs":0,"watchTotalMs":0,"pronCount":0,"dictationCount":0,"vocabReviewCount":0,"shadowReviewCount":0,"avgPronScore":null,"avgComposite":null,"activityHeatmap":[],"dailyActivity":[],"pronTrend":[],"compositeTrend":[],"frozenDays":[]})");
    // It runs the streak status first, with its writes.
    EXPECT_EQ(get(kStreakRuleSinceKey), "2025-01-02");
}

TEST_F(Dashboard, TotalsSeriesAndTrends) {
    add_pron(at_day(0), 80.0, 90.0);
    add_pron(at_day(0), 70.0);
    add_pron(at_day(-40), 50.0, 60.0);
    add_dictation(at_day(0));
    add_review(at_day(0), "review_logs");
    add_review(at_day(-2));
    add_review(at_day(-363));
    add_review(at_day(-365));   // outside the heat map, inside the whole history
    add_instant(at_day(0), 1);  // neither counted nor listed
    add_watch(at_day(0), 400'000);
    add_watch(at_day(-1), 100'000);
    add_reward(day(-1), "freeze_consume");
    add_reward(day(-5), "freeze_consume");

    const auto d = data();
    EXPECT_EQ(d.pron_count, 3);
    EXPECT_EQ(d.dictation_count, 1);
    EXPECT_EQ(d.vocab_review_count, 1);
    EXPECT_EQ(d.shadow_review_count, 3);
    EXPECT_EQ(d.total_events, 8);
    EXPECT_EQ(d.today_count, 4);  // no watch units, unlike the streak's credit
    EXPECT_EQ(d.watch_today_ms, 400'000);
    EXPECT_EQ(d.watch_total_ms, 500'000);
    EXPECT_DOUBLE_EQ(*d.avg_pron_score, (80.0 + 70 + 50) / 3);
    EXPECT_DOUBLE_EQ(*d.avg_composite, 75.0);
    EXPECT_EQ(
        days_of(d.activity_heatmap),
        (std::vector<std::string>{"2024-01-05:1", "2024-11-23:1", "2024-12-31:1", "2025-01-02:4"}));
    EXPECT_EQ(days_of(d.daily_activity),
              (std::vector<std::string>{"2024-12-31:1", "2025-01-02:4"}));
    ASSERT_EQ(d.pron_trend.size(), 1u);
    EXPECT_EQ(d.pron_trend[0].day, "2025-01-02");
    EXPECT_DOUBLE_EQ(d.pron_trend[0].value, 75.0);
    ASSERT_EQ(d.composite_trend.size(), 1u);
    EXPECT_DOUBLE_EQ(d.composite_trend[0].value, 90.0);
    EXPECT_EQ(d.frozen_days, (std::vector<std::string>{"2024-12-28", "2025-01-01"}));

    for (std::int64_t whole : {0, -3}) {
        const auto all = data(whole);
        EXPECT_EQ(all.daily_activity.size(), 5u) << whole;
        EXPECT_EQ(all.activity_heatmap.size(), 4u) << whole;
        EXPECT_EQ(all.pron_trend.size(), 2u) << whole;
    }
}

TEST_F(Dashboard, WindowsChooseByTimeAndGroupByTheStoredDay) {
    // A row stamped with a day that is not its time's (written in another zone): it is chosen by
    // its time and listed under its stored day.
    sql("INSERT INTO sentence_review_logs (card_id, rating, learning_state, created_at, day) "
        "VALUES ('c', 'Good', 'Review', 1735819200000, '2025-01-03')");
    const auto d = data(1);
    EXPECT_EQ(days_of(d.daily_activity), (std::vector<std::string>{"2025-01-03:1"}));
    EXPECT_EQ(d.today_count, 0);  // today's events are those stored with today's day
}

TEST_F(Dashboard, RecordShapeWithAFraction) {
    add_pron(at_day(0), 85.0);
    nlohmann::ordered_json j = data();
    EXPECT_EQ(j["avgPronScore"].dump(), "85.0");
    EXPECT_TRUE(j["avgComposite"].is_null());
    EXPECT_EQ(j["pronTrend"].dump(), R"([{"day":"2025-01-02","value":85.0}])");
    nlohmann::ordered_json nan = DayValue{"2025-01-02", std::nan("")};
    EXPECT_EQ(nan.dump(), R"({"day":"2025-01-02","value":null})");
}

}  // namespace
}  // namespace vellumora::testing
