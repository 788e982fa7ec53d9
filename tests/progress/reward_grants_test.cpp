// Daily challenges and the rewards step: the day's picks, each template's measure, the per-day
// experience, and the grants with scripted draws, once per day.

#include "progress/reward_grants.hpp"

#include <set>

#include <gtest/gtest.h>

#include "progress/streak.hpp"
#include "srs/draws.hpp"
#include "support/progress_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;
using namespace vellumora::progress;

// Turns the picked template indexes into ids, keeping their order, so that expectations do not
// depend on positions in the template table.
std::vector<std::string> pick_ids(std::string_view day) {
    std::vector<std::string> out;
    for (auto i : pick_daily_challenges(day)) out.emplace_back(kChallengeTemplates[i].id);
    return out;
}

// The picks must be a pure function of the day text. The rewards step works them out again on each
// run, and if they could change within a day, a challenge might vanish halfway through.
TEST(DailyChallenges, PicksDependOnTheDayTextAlone) {
    EXPECT_EQ(pick_ids("2025-01-01"),
              (std::vector<std::string>{"pron_score", "dictation", "shadow_lines"}));
    EXPECT_EQ(pick_ids("2025-06-15"),
              (std::vector<std::string>{"dictation", "shadow_lines", "earn_xp"}));
    std::set<std::vector<std::string>> seen;
    for (std::int64_t n = 20'000; n < 20'400; ++n) {
        const auto picks = pick_daily_challenges(day_from_number(n));
        // A set drops duplicates, so a size of 3 means three different templates.
        EXPECT_EQ(std::set<std::size_t>(picks.begin(), picks.end()).size(), 3u);
        for (auto i : picks) EXPECT_LT(i, kChallengeTemplates.size());
        EXPECT_EQ(picks, pick_daily_challenges(day_from_number(n)));
        // The lists are compared in order, so the same three templates in another order count as
        // another pick.
        seen.insert(pick_ids(day_from_number(n)));
    }
    EXPECT_GT(seen.size(), 50u);  // the picks vary from day to day
}

// Each amount steps up at fixed draws, and a draw exactly on a limit belongs to the higher band.
// Completion pays 25 below 0.5, 50 below 0.8, 75 below 0.95 and 150 from there; the jackpot's
// limits are 0.4, 0.7, 0.85 and 0.95. A freeze is won below 0.2, so 0.1999 wins and 0.2 does not.
TEST(DailyChallenges, DrawAmounts) {
    const struct {
        double draw;
        std::int64_t complete, jackpot;
        bool freeze;
    } cases[] = {
        {0.0, 25, 10, true},     {0.1999, 25, 10, true},  {0.2, 25, 10, false},
        {0.3999, 25, 10, false}, {0.4, 25, 20, false},    {0.4999, 25, 20, false},
        {0.5, 50, 20, false},    {0.6999, 50, 20, false}, {0.7, 50, 30, false},
        {0.7999, 50, 30, false}, {0.8, 75, 30, false},    {0.85, 75, 50, false},
        {0.9499, 75, 50, false}, {0.95, 150, 100, false}, {0.9999, 150, 100, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(daily_complete_xp(c.draw), c.complete) << c.draw;
        EXPECT_EQ(goal_jackpot_xp(c.draw), c.jackpot) << c.draw;
        EXPECT_EQ(freeze_roll_won(c.draw), c.freeze) << c.draw;
    }
}

class RewardsStep : public ProgressDb {
  protected:
    // 2025-01-01 12:00 UTC: the picks are pron_score, dictation and shadow_lines.
    static constexpr std::int64_t kNewYear = 1'735'732'800'000;

    // The clock is set after the base setup so that this value is the one left standing when the
    // test starts.
    void SetUp() override {
        ProgressDb::SetUp();
        clock_at = kNewYear;
    }
    // Runs the step for the local day that clock_at falls on; moving clock_at by a day moves
    // day(0) and at_day(0) along with it.
    RewardsStepResult step() {
        auto r = run_rewards_step(pool, clock_at, day(0));
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : RewardsStepResult{};
    }
    // Measures one template directly, whether or not it is among the day's picks, and writes no
    // rewards. It gives -1 on failure, which no expected count equals.
    std::int64_t progress(std::string_view id) {
        for (const auto& t : kChallengeTemplates) {
            if (t.id != id) continue;
            const auto bounds = local_day_bounds(day(0));
            auto p =
                challenge_progress(db(), t, day(0), bounds->first, bounds->second, std::nullopt);
            EXPECT_TRUE(p) << p.error().text();
            return p ? *p : -1;
        }
        ADD_FAILURE() << id;
        return -1;
    }
    std::int64_t rows(const std::string& where) {
        return count("SELECT COUNT(*) FROM reward_events WHERE " + where);
    }
};

TEST_F(RewardsStep, NothingPracticedWritesNothing) {
    const auto r = step();
    ASSERT_EQ(r.challenges.size(), 3u);
    for (const auto& c : r.challenges) {
        EXPECT_EQ(c.progress, 0);
        EXPECT_FALSE(c.completed);
        EXPECT_FALSE(c.awarded);
    }
    EXPECT_EQ(r.challenges[0].id, "pron_score");
    EXPECT_EQ(r.challenges[0].target, 3);
    EXPECT_EQ(r.challenges[0].base_xp, 40);
    // The first active day can still set no record, and here there is not even activity, so the
    // step must leave the table empty.
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events"), 0);
}

TEST_F(RewardsStep, AReachedTargetIsGrantedOnceAndCapped) {
    for (int i = 0; i < 4; ++i) add_dictation(at_day(0));
    add_dictation(at_day(-1));  // yesterday's does not count
    ScriptedDraws draws({0});
    auto r = step();
    // The step draws three values together, for the completion bonus, the freeze and the jackpot,
    // even though the grants made here need none of them.
    EXPECT_EQ(draws.drawn(), 3u);
    EXPECT_EQ(r.challenges[1].id, "dictation");
    EXPECT_EQ(r.challenges[1].progress, 3);  // 4 of 3 reads 3
    EXPECT_TRUE(r.challenges[1].completed);
    EXPECT_TRUE(r.challenges[1].awarded);
    // The row carries the time handed to the step and the day it was run for, not the times of the
    // attempts.
    EXPECT_EQ(rows("kind = 'challenge' AND ref = 'dictation' AND xp_delta = 30 AND meta = '{}' "
                   "AND day = '2025-01-01' AND ts = 1735732800000"),
              1);
    // With the day's experience record (40 against yesterday's 10).
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events"), 2);
    EXPECT_EQ(rows("kind = 'pr' AND ref = 'best_daily_xp' AND meta = '{\"value\":40}'"), 1);

    // Nothing is pending any more: a later step neither draws nor writes.
    r = step();
    EXPECT_EQ(draws.drawn(), 3u);
    EXPECT_TRUE(r.challenges[1].awarded);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events"), 2);
}

// The first draw sets the completion points, the second rolls for a freeze, and the third is kept
// for the goal jackpot. A won freeze is granted while fewer than two are held; at two the bonus
// row says "full" and no grant is written. With 0.9 and 0.19 and two held, the day pays 75 and
// adds no freeze.
TEST_F(RewardsStep, TheThirdAwardCompletesTheDay) {
    const struct {
        double first, second;
        int freezes_held;
        std::int64_t xp;
        std::string freeze;
    } cases[] = {
        {0.0, 0.1, 0, 25, "granted"}, {0.6, 0.1, 1, 50, "granted"}, {0.9, 0.19, 2, 75, "full"},
        {0.97, 0.2, 0, 150, "none"},  {0.5, 0.99, 3, 50, "none"},
    };
    for (const auto& c : cases) {
        // The cases share one database, so rewards and attempts of the previous case must go
        // first; a leftover completion row would block the next one.
        sql("DELETE FROM reward_events; DELETE FROM pronunciation_attempts; DELETE FROM "
            "dictation_attempts");
        for (int i = 0; i < c.freezes_held; ++i)
            add_reward("2024-12-01", "freeze_grant", std::to_string(i));
        // Five attempts at 90 reach both pronunciation targets at once, since a single attempt
        // counts for pron_score and for shadow_lines.
        for (int i = 0; i < 5; ++i) add_pron(at_day(0), 90.0);
        for (int i = 0; i < 3; ++i) add_dictation(at_day(0));
        ScriptedDraws draws({u64_for_unit(c.first), u64_for_unit(c.second), u64_for_unit(0.5)});
        const auto r = step();
        for (const auto& ch : r.challenges) EXPECT_TRUE(ch.awarded) << ch.id;
        EXPECT_EQ(rows("kind = 'challenge'"), 3);
        EXPECT_EQ(rows(fmt::format("kind = 'daily_complete' AND ref = '' AND xp_delta = {} AND "
                                   "meta = '{{\"freeze\":\"{}\"}}'",
                                   c.xp, c.freeze)),
                  1)
            << c.first << " " << c.second;
        // The day condition leaves out the freezes added above as already held, which are dated
        // 2024-12-01.
        EXPECT_EQ(rows("kind = 'freeze_grant' AND day = '2025-01-01' AND meta = '{}'"),
                  c.freeze == "granted" ? 1 : 0);
        EXPECT_EQ(rows("kind = 'goal_jackpot'"), 0);  // the goal is not recorded as met
        step();
        EXPECT_EQ(rows("kind = 'daily_complete'"), 1);
    }
}

TEST_F(RewardsStep, GoalJackpotWhenTodayIsACompletedDay) {
    set(kStreakCompletedDaysKey, "not a list");
    // The jackpot uses the third value: 0.9 lies between 0.85 and 0.95 and pays 50.
    ScriptedDraws draws({u64_for_unit(0.0), u64_for_unit(0.0), u64_for_unit(0.9)});
    step();
    // An unreadable list of completed days counts as no completed day, and the step still
    // succeeds.
    EXPECT_EQ(rows("kind = 'goal_jackpot'"), 0);
    set(kStreakCompletedDaysKey, R"(["2024-12-31","2025-01-01"])");
    step();
    EXPECT_EQ(rows("kind = 'goal_jackpot' AND xp_delta = 50 AND ref = ''"), 1);
    // The stored row stops a second jackpot for the same day, although the day is still listed as
    // completed.
    step();
    EXPECT_EQ(rows("kind = 'goal_jackpot'"), 1);
}

TEST_F(RewardsStep, PersonalRecords) {
    // The first day with scores and experience holds no record.
    add_pron(at_day(0), 80.0);
    step();
    EXPECT_EQ(rows("kind = 'pr'"), 0);

    // The next day: a better score and more experience than the best earlier day.
    clock_at += kDay;
    // This attempt is worth 87.5, not 70, and so beats both the 86 below and yesterday's 80. Two
    // attempts make 30 points against 15.
    add_pron(at_day(0), 70.0, 87.5);  // the composite score counts first
    add_pron(at_day(0), 86.0);
    step();
    EXPECT_EQ(rows("kind = 'pr' AND ref = 'best_shadow_score' AND xp_delta = 15 AND meta = "
                   "'{\"value\":87.5}'"),
              1);
    EXPECT_EQ(rows("kind = 'pr' AND ref = 'best_daily_xp' AND xp_delta = 15 AND meta = "
                   "'{\"value\":30}'"),
              1);

    // A tie with the best earlier day (30) is no record; a whole score is written without a
    // fraction.
    clock_at += kDay;
    add_pron(at_day(0), 90.0);
    add_pron(at_day(0), 10.0);
    step();
    // Still the one row from the day before. The comparison uses practice points alone; the
    // bonuses of that day do not raise its 30.
    EXPECT_EQ(rows("kind = 'pr' AND ref = 'best_daily_xp'"), 1);
    EXPECT_EQ(rows("kind = 'pr' AND ref = 'best_shadow_score' AND meta = '{\"value\":90}'"), 1);
}

TEST_F(RewardsStep, MeasuresOfTheTemplates) {
    const auto other = add_video("/m/other.mp4");
    const auto fresh = add_video("/m/fresh.mp4");
    add_pron(at_day(-1));  // the item practised yesterday is not new today
    // 85 reaches the mark exactly and counts. Where a composite score exists it replaces the other
    // one in both directions: 84.9 with 90 counts, 95 with 80 does not.
    add_pron(at_day(0), 85.0);
    add_pron(at_day(0), 84.9, 90.0);
    add_pron(at_day(0), 95.0, 80.0);
    add_dictation(at_day(0), other);
    add_dictation(at_day(0), fresh);
    add_pron(at_day(1), std::nullopt, std::nullopt, fresh);  // later days do not matter
    add_review(at_day(0), "review_logs");
    add_review(at_day(0));
    // One millisecond short of 15 minutes reads as 14.
    add_watch(at_day(0), 899'999);
    add_instant(at_day(0), 4);
    add_instant(at_day(0), 4);
    add_instant(at_day(0), 5);
    EXPECT_EQ(progress("shadow_lines"), 3);
    EXPECT_EQ(progress("pron_score"), 2);  // 85 and composite 90; composite 80 does not reach
    EXPECT_EQ(progress("review_cards"), 2);
    EXPECT_EQ(progress("dictation"), 2);
    // A video is new when its first practice falls on the day. The two videos added here qualify;
    // the attempt on one of them tomorrow does not take that away.
    EXPECT_EQ(progress("new_video"), 2);
    EXPECT_EQ(progress("watch_minutes"), 14);
    // 3 × 15 + 2 × 10 + 2 × 5 + 2 lines × 2 + 14 minutes × 2.
    EXPECT_EQ(progress("earn_xp"), 45 + 20 + 10 + 4 + 28);

    const auto xp = daily_xp_by_day(db(), day(0));
    ASSERT_TRUE(xp);
    EXPECT_EQ(xp->today, 107);
    // Yesterday's single attempt is the best earlier day.
    EXPECT_EQ(xp->best_earlier, 15);
}

TEST_F(RewardsStep, TodayWithoutBoundsFails) {
    // The text has the form of a date, but February has no 30th. The step reports an error instead
    // of treating the day as empty.
    auto r = run_rewards_step(pool, clock_at, "2025-02-30");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "malformed local day 2025-02-30");
}

}  // namespace
}  // namespace vellumora::testing
