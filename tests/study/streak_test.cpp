// The streak: which days count, the lenient first day, watching units, the goal read from the
// settings, freeze bridging, the replay of days no status query looked at, and the run lengths.

#include "study/streak.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "study/progress_fixture.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;

class Streak : public ProgressDb {
  protected:
    StreakStatus status() {
        auto s = streak_status_query(pool);
        EXPECT_TRUE(s) << s.error().text();
        return s ? *s : StreakStatus{};
    }
    // Days before the rule day count with any event: the simplest way to make a day counted.
    void counted_by_old_rule(std::int64_t offset) { add_review(at_day(offset)); }
};

TEST(StreakRecords, GoalTextsAndRunLengths) {
    const struct {
        std::optional<std::string> stored;
        std::int64_t goal;
    } goals[] = {
        {std::nullopt, 10},
        {"0", 1},
        {"1500", 999},
        {"+7", 7},
        {"x", 10},
        {"", 10},
        {"+", 10},
        {"-", 10},
        {"-5", 1},
        {"7 ", 10},
        {"25", 25},
        {"++7", 10},
        {"99999999999999999999", 10},
        {"-9223372036854775808", 1},
    };
    for (const auto& c : goals) {
        EXPECT_EQ(parse_daily_goal(c.stored), c.goal) << c.stored.value_or("(none)");
    }

    const DaySet days = {1, 2, 3, 5, 6, 10};
    EXPECT_EQ(current_run_length(days, 6), 2);
    EXPECT_EQ(current_run_length(days, 7), 2);  // today not in it: counted from yesterday
    EXPECT_EQ(current_run_length(days, 8), 0);
    EXPECT_EQ(current_run_length(days, 4), 3);
    EXPECT_EQ(current_run_length({}, 4), 0);
    EXPECT_EQ(longest_run_length(days), 3);
    EXPECT_EQ(longest_run_length({}), 0);
    EXPECT_EQ(longest_run_length({7}), 1);

    nlohmann::ordered_json j = StreakStatus{4, 9, 3, 10, true, 2};
    EXPECT_EQ(
        j.dump(),
        R"({"streakDays":4,"bestStreak":9,"todayCount":3,"dailyGoal":10,"goalMetToday":true,"frozenInStreak":2})");
}

TEST_F(Streak, EmptyDatabaseSetsTheRuleDay) {
    const auto s = status();
    EXPECT_EQ(s.streak_days, 0);
    EXPECT_EQ(s.best_streak, 0);
    EXPECT_EQ(s.today_count, 0);
    EXPECT_EQ(s.daily_goal, 10);
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.frozen_in_streak, 0);
    EXPECT_EQ(get(kStreakRuleSinceKey), "2025-01-02");
    EXPECT_EQ(get(kStreakCompletedDaysKey), std::nullopt);
}

TEST_F(Streak, FirstDayIsLenientLaterDaysNeedTheGoal) {
    add_review(at_day(0));
    auto s = status();
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 1);
    EXPECT_EQ(get(kStreakCompletedDaysKey), R"(["2025-01-02"])");

    // The next day one review is not enough for the goal of 10; yesterday still counts.
    clock_at += kDay;
    add_review(at_day(0));
    s = status();
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.today_count, 1);
    EXPECT_EQ(s.streak_days, 1);

    // Three events and ten minutes of watching (two units) meet a goal of 5.
    set(kDailyGoalKey, "5");
    add_review(at_day(0));
    add_pron(at_day(0));
    add_watch(at_day(0), 600'000);
    s = status();
    EXPECT_EQ(s.today_count, 5);
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 2);
    EXPECT_EQ(s.best_streak, 2);

    // Raising the goal later that day leaves the day met.
    set(kDailyGoalKey, "50");
    s = status();
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(s.daily_goal, 50);
}

TEST_F(Streak, TheFirstDayStaysLenientAfterAQueryBeforeAnyPractice) {
    // The dashboard or the reminders ask at start, before the learner's first three reviews.
    EXPECT_EQ(status().streak_days, 0);
    for (int i = 0; i < 3; ++i) add_review(at_day(0));
    auto s = status();
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 1);
    EXPECT_EQ(s.today_count, 3);

    // The next day the goal holds again.
    clock_at += kDay;
    EXPECT_EQ(status().streak_days, 1);
    for (int i = 0; i < 3; ++i) add_review(at_day(0));
    s = status();
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 1);
}

TEST_F(Streak, WatchUnitsAreWholeFiveMinutesOfToday) {
    set(kStreakRuleSinceKey, day(-30));
    set(kDailyGoalKey, "1");
    add_watch(at_day(-1), 299'999);  // yesterday's watching does not add to today's
    add_watch(at_day(0), 299'999);
    auto s = status();
    EXPECT_EQ(s.today_count, 0);
    EXPECT_FALSE(s.goal_met_today);
    add_watch(at_day(0), 1);
    s = status();
    EXPECT_EQ(s.today_count, 1);
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 1);
}

TEST_F(Streak, FreezesBridgeAWholeGapOnlyWhenHeldBeforeIt) {
    // Monday and Thursday counted, today Thursday, Tuesday and Wednesday missed.
    const struct {
        int grants;
        std::int64_t grant_day;  // offset of the day the freezes were granted
        std::vector<std::string> consumed;
        std::int64_t streak_days, frozen;
    } cases[] = {
        {2, -4, {"2024-12-31", "2025-01-01"}, 4, 2},
        {1, -4, {}, 1, 0},
        {2, -2, {}, 1, 0},  // granted on the first missed day: not held before it
        {3, -10, {"2024-12-31", "2025-01-01"}, 4, 2},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM reward_events; DELETE FROM sentence_review_logs; DELETE FROM "
            "app_settings");
        set(kStreakRuleSinceKey, day(-2));
        set(kStreakCompletedDaysKey, "[]");
        set(kDailyGoalKey, "1");
        counted_by_old_rule(-3);  // Monday, before the rule day
        for (int i = 0; i < c.grants; ++i) {
            add_reward(day(c.grant_day), "freeze_grant", std::to_string(i));
        }
        add_review(at_day(0));
        const auto s = status();
        EXPECT_EQ(rewards_of("freeze_consume"), c.consumed) << c.grants << " on " << c.grant_day;
        EXPECT_EQ(s.streak_days, c.streak_days);
        EXPECT_EQ(s.frozen_in_streak, c.frozen);
        // A second query bridges nothing more.
        const auto again = status();
        EXPECT_EQ(rewards_of("freeze_consume").size(), c.consumed.size());
        EXPECT_EQ(again.streak_days, c.streak_days);
    }
}

TEST_F(Streak, NoFreezeIsSpentUntilTodayIsMet) {
    set(kStreakRuleSinceKey, day(-5));
    set(kDailyGoalKey, "2");
    counted_by_old_rule(-6);
    set(kStreakCompletedDaysKey, R"([")" + day(-3) + R"("])");
    add_reward(day(-10), "freeze_grant");
    add_reward(day(-10), "freeze_grant", "second");
    add_review(at_day(0));
    auto s = status();
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 0);  // yesterday not covered
    EXPECT_TRUE(rewards_of("freeze_consume").empty());
    add_review(at_day(0));
    s = status();
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(rewards_of("freeze_consume"), (std::vector<std::string>{day(-2), day(-1)}));
    EXPECT_EQ(s.streak_days, 4);
    EXPECT_EQ(s.frozen_in_streak, 2);
    EXPECT_EQ(s.best_streak, 4);  // day -6 stands alone, -5 and -4 were missed
}

TEST_F(Streak, DaysNoQueryLookedAtAreReplayedInOrder) {
    // Rule day T-4; events on T-5 (old rule), T-1 and today; goal 1; three freezes held from
    // before T-4. No status query ran on T-1: replaying it records it and bridges T-4..T-2.
    set(kStreakRuleSinceKey, day(-4));
    set(kDailyGoalKey, "1");
    for (int i = 0; i < 3; ++i) add_reward(day(-6), "freeze_grant", std::to_string(i));
    add_review(at_day(-5));
    add_pron(at_day(-1));
    add_review(at_day(0));
    const auto s = status();
    EXPECT_EQ(s.streak_days, 6);
    EXPECT_EQ(s.frozen_in_streak, 3);
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(get(kStreakCompletedDaysKey), R"([")" + day(-1) + R"(",")" + day(0) + R"("])");
    EXPECT_EQ(rewards_of("freeze_consume"), (std::vector<std::string>{day(-4), day(-3), day(-2)}));
}

TEST_F(Streak, ReplayJudgesEachDayByItsOwnCreditAndNeverBeforeTheRuleDay) {
    set(kStreakRuleSinceKey, day(-4));
    set(kDailyGoalKey, "3");
    set(kStreakCompletedDaysKey, R"([")" + day(-3) + R"("])");
    // Before the last recorded day: never replayed, whatever its credit.
    for (int i = 0; i < 5; ++i) add_review(at_day(-4));
    // Two events and one watch unit reach 3; two events alone do not.
    add_review(at_day(-2));
    add_dictation(at_day(-2));
    add_watch(at_day(-2), 300'000);
    add_review(at_day(-1));
    add_review(at_day(-1));
    const auto s = status();
    EXPECT_EQ(get(kStreakCompletedDaysKey), R"([")" + day(-3) + R"(",")" + day(-2) + R"("])");
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 0);
    EXPECT_EQ(s.best_streak, 2);
}

TEST_F(Streak, CorruptCompletedDaysAreReportedAndReplaced) {
    set(kStreakRuleSinceKey, day(0));
    set(kStreakCompletedDaysKey, "not json");
    set(kDailyGoalKey, "1");
    add_review(at_day(0));
    ::testing::internal::CaptureStderr();
    const auto s = status();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[streak] resetting corrupt streak_completed_days: "), std::string::npos)
        << err;
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(get(kStreakCompletedDaysKey), R"(["2025-01-02"])");
}

TEST_F(Streak, RuleDayThatIsNoDayLetsEveryActiveDayCount) {
    set(kStreakRuleSinceKey, "someday");
    set(kDailyGoalKey, "5");
    add_review(at_day(-2));
    add_review(at_day(-1));
    add_review(at_day(0));
    const auto s = status();
    EXPECT_FALSE(s.goal_met_today);
    EXPECT_EQ(s.streak_days, 3);
}

TEST_F(Streak, DaysFollowTheLocalZone) {
    // 23:30 local time five hours west of UTC is already the next day in UTC.
    ScopedTimeZone west("EST5");
    clock_at = 1'735'878'600'000;  // 2025-01-03 04:30 UTC = 2025-01-02 23:30 local
    add_review(clock_at);
    const auto s = status();
    EXPECT_TRUE(s.goal_met_today);
    EXPECT_EQ(get(kStreakRuleSinceKey), "2025-01-02");
}

TEST_F(Streak, WatchChunksAreStampedWithTheirLocalDay) {
    ASSERT_TRUE(insert_watch_chunk(pool, 7, 1234));
    EXPECT_EQ(count("SELECT COUNT(*) FROM watch_chunks WHERE video_id = 7 AND active_ms = 1234 "
                    "AND created_at = 1735819200000 AND day = '2025-01-02'"),
              1);
}

}  // namespace
}  // namespace vellumora::testing
