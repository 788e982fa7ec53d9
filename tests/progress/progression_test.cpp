// The progression snapshot: experience by source and level, the UTC week, badges and their
// celebrations, the introduction flag, and the record's JSON.

#include "progress/progression.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "progress/streak.hpp"
#include "srs/draws.hpp"
#include "support/progress_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;
using namespace vellumora::progress;

// Level n begins at 50 × n² points: 50, 200, 450 and 800 open levels 1 to 4, and progress is the
// share of the way to the next threshold. So 199 points are 149 into the 150 between 50 and 200,
// and a negative sum reads as level 0 with no progress.
TEST(ProgressionRules, LevelsAndWeeks) {
    const struct {
        std::int64_t xp, level;
        double progress;
    } levels[] = {
        {0, 0, 0.0},           {49, 0, 0.98}, {50, 1, 0.0},  {199, 1, 149.0 / 150}, {200, 2, 0.0},
        {449, 2, 249.0 / 250}, {450, 3, 0.0}, {800, 4, 0.0}, {-5, 0, 0.0},
    };
    for (const auto& c : levels) {
        const auto l = level_for_xp(c.xp);
        EXPECT_EQ(l.level, c.level) << c.xp;
        EXPECT_DOUBLE_EQ(l.progress, c.progress) << c.xp;
    }

    // Monday 2025-01-06 00:00 UTC starts week 2; the Sunday before ends week 1; 1970-01-01 was
    // a Thursday of 1970-W01.
    EXPECT_EQ(week_start_ms(1'736'121'600'000), 1'736'121'600'000);
    // One millisecond before Monday still belongs to the week that began 604,800,000 ms before
    // that Monday.
    EXPECT_EQ(week_start_ms(1'736'121'599'999), 1'735'516'800'000);
    EXPECT_EQ(week_key(1'736'121'600'000), "2025-W02");
    EXPECT_EQ(week_key(1'736'121'599'999), "2025-W01");
    // The epoch's Monday lies three days before zero, so the rule has to round down for times
    // below a week start; rounding toward zero would give a later Monday.
    EXPECT_EQ(week_start_ms(0), -3 * 86'400'000);
    EXPECT_EQ(week_key(0), "1970-W01");
    // An ISO week takes the year of its Thursday, here 2025-01-02, so the last two days of
    // December 2024 already carry 2025.
    EXPECT_EQ(week_key(1'735'560'000'000), "2025-W01");  // 2024-12-30: ISO year 2025
}

class Progression : public ProgressDb {
  protected:
    // Taking a snapshot is not a pure read: it runs the rewards step and may set the introduction
    // flag, so a second call in a test sees what the first one wrote. A failure is recorded with
    // its error text and an empty status is returned, which lets the remaining checks run.
    ProgressionStatus snapshot() {
        auto s = progression_snapshot(pool, clock_at);
        EXPECT_TRUE(s) << s.error().text();
        return s ? *s : ProgressionStatus{};
    }
    // The result refers into the status passed in, so that status must outlive it; the tests keep
    // it in a local.
    const Badge& badge(const ProgressionStatus& s, std::string_view id) {
        for (const auto& b : s.badges) {
            if (b.id == id) return b;
        }
        ADD_FAILURE() << id;
        // Static, because the reference returned for an unknown id must stay valid after the call.
        static const Badge none;
        return none;
    }
};

TEST_F(Progression, EmptyDatabase) {
    const auto s = snapshot();
    EXPECT_EQ(s.xp, 0);
    EXPECT_EQ(s.level, 0);
    EXPECT_EQ(s.level_progress, 0.0);
    EXPECT_EQ(s.weekly_xp, 0);
    EXPECT_EQ(s.week_key, "2025-W01");
    ASSERT_EQ(s.badges.size(), 17u);
    for (const auto& b : s.badges) {
        EXPECT_EQ(b.progress, 0) << b.id;
        EXPECT_FALSE(b.earned) << b.id;
        EXPECT_FALSE(b.celebrated_at) << b.id;
    }
    // With no badge earned at the first snapshot there is nothing to introduce, so the flag is
    // stored as done at once. A database that already has an earned badge takes the other path, in
    // IntroductionAndCelebrations.
    EXPECT_FALSE(s.intro_pending);
    EXPECT_EQ(get(kBadgesIntroDoneKey), "true");
    EXPECT_EQ(get(kStreakRuleSinceKey), std::nullopt);  // the snapshot never sets it
    EXPECT_EQ(s.rewards.challenges.size(), 3u);
    EXPECT_EQ(s.rewards.freeze_balance, 0);
    EXPECT_FALSE(s.rewards.best_shadow_score);
    EXPECT_TRUE(s.rewards.recent.empty());
}

TEST_F(Progression, ExperienceBySourceAndTheWeek) {
    // Last week (before Monday 2024-12-30 00:00 UTC) and this week.
    const std::int64_t last_week = 1'735'430'400'000;  // Sunday 2024-12-29 00:00 UTC
    add_pron(last_week, 50.0);
    add_pron(at_day(0), 60.0);
    add_dictation(at_day(0));
    add_review(at_day(0), "review_logs");
    add_review(last_week);
    // Under a minute by itself, this leaves last week's day at 15 + 5 = 20 points in the record
    // comparison, yet it still counts toward the total watch time.
    add_watch(last_week, 59'999);
    add_watch(at_day(0), 60'001);  // 120,000 ms in all: 2 minutes, but 1 this week
    add_instant(at_day(0), 3);
    add_instant(at_day(0) + 1000, 3);  // the same line the same day counts once
    add_instant(at_day(-1), 3);        // ... and again on another day
    add_reward("2024-12-01", "lucky", "pron:1", 15, last_week);
    const auto s = snapshot();
    EXPECT_EQ(s.xp_by_source.pron, 30);
    EXPECT_EQ(s.xp_by_source.dictation, 10);
    EXPECT_EQ(s.xp_by_source.reviews, 10);
    EXPECT_EQ(s.xp_by_source.watch, 4);
    EXPECT_EQ(s.xp_by_source.instant, 4);
    // The lucky row, and the two records this snapshot granted: a better score than last week's
    // and more experience (34) than the best earlier day (20).
    EXPECT_EQ(s.xp_by_source.bonus, 45);
    // The sources add up to 103 points, which is 53 past the 50 that open level 1, out of the 150
    // needed for level 2.
    EXPECT_EQ(s.xp, 30 + 10 + 10 + 4 + 4 + 45);
    EXPECT_EQ(s.level, 1);
    EXPECT_DOUBLE_EQ(s.level_progress, (103.0 - 50) / 150);
    // This week: one pronunciation, one dictation, one review, one minute, two lines and the
    // two records.
    EXPECT_EQ(s.weekly_xp, 15 + 10 + 5 + 2 + 4 + 30);
    EXPECT_EQ(s.rewards.best_shadow_score, 60.0);
    // Today's 34 is 15 + 10 + 5 + 2 + 2 from practice. The bonus points granted by this snapshot
    // are not part of it; otherwise a grant could raise the very record it was given for.
    EXPECT_EQ(s.rewards.best_daily_xp, 34);
    ASSERT_EQ(s.rewards.recent.size(), 3u);
    // The older lucky row comes first and the two new records follow in the order they were
    // granted.
    EXPECT_EQ(s.rewards.recent[0].ref_key, "pron:1");
    EXPECT_EQ(s.rewards.recent[1].ref_key, "best_shadow_score");
    EXPECT_EQ(s.rewards.recent[1].meta, R"({"value":60})");
    EXPECT_EQ(s.rewards.recent[2].ref_key, "best_daily_xp");
    EXPECT_EQ(s.rewards.recent[2].meta, R"({"value":34})");
}

TEST_F(Progression, WatchingIsWorthWholeMinutes) {
    add_watch(at_day(0), 59'999);
    EXPECT_EQ(snapshot().xp_by_source.watch, 0);
    add_watch(at_day(0), 1);
    // The two entries now make exactly one minute. The total is 2 as well, so no record bonus was
    // added: a first active day has no earlier day to beat.
    EXPECT_EQ(snapshot().xp, 2);
}

TEST_F(Progression, TheWeekIsUtcWhileDaysAreLocal) {
    // Sunday 2025-01-05 23:30 five hours west of UTC is Monday 04:30 UTC: the next week.
    ScopedTimeZone west("EST5");
    clock_at = 1'736'137'800'000;
    // This attempt falls after the UTC week start and the next one before it, so 15 of the 30
    // points are this week's although both share a local day.
    add_pron(1'736'125'200'000);  // Sunday 20:00 local = Monday 01:00 UTC
    add_pron(1'736'118'000'000);  // Sunday 18:00 local = Sunday 23:00 UTC
    const auto s = snapshot();
    EXPECT_EQ(s.week_key, "2025-W02");
    EXPECT_EQ(s.weekly_xp, 15);
    EXPECT_EQ(s.xp, 30);
    // Both attempts are on the local Sunday.
    EXPECT_EQ(s.rewards.challenges.size(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts WHERE day = '2025-01-05'"), 2);
}

TEST_F(Progression, GrantsOfTheStepArePartOfTheSameSnapshot) {
    clock_at = 1'735'732'800'000;  // 2025-01-01: dictation is one of the day's challenges
    for (int i = 0; i < 3; ++i) add_dictation(at_day(0));
    // The object is not passed to anything; its being in scope is what scripts the draws made
    // inside the snapshot.
    ScriptedDraws draws({0});
    const auto s = snapshot();
    EXPECT_EQ(s.xp_by_source.bonus, 30);
    // Three dictations give 30 points and the challenge they complete gives 30 more. The grant has
    // to be written before the sums are read, or this snapshot would still say 30.
    EXPECT_EQ(s.xp, 60);
    EXPECT_EQ(s.weekly_xp, 60);
    ASSERT_EQ(s.rewards.recent.size(), 1u);
    EXPECT_EQ(s.rewards.recent[0].kind, "challenge");
    // The day's best stays at the 30 earned by practice, without the challenge bonus.
    EXPECT_EQ(s.rewards.best_daily_xp, 30);
}

TEST_F(Progression, BadgesCountFrozenDaysInTheStreakButNotInGoalDays) {
    // No rule day: every activity day counts. Six active days and one bridged day in a row.
    for (int d = -6; d <= 0; ++d) {
        // The bridged day has a reward row but no activity, so the streak reaches 7 while goal
        // days and reviews stop at 6.
        if (d == -3) {
            add_reward(day(d), "freeze_consume");
        } else {
            add_review(at_day(d));
        }
    }
    const auto s = snapshot();
    EXPECT_TRUE(badge(s, "streak_7").earned);
    EXPECT_EQ(badge(s, "streak_7").progress, 7);
    EXPECT_EQ(badge(s, "goal_days_10").progress, 6);
    EXPECT_EQ(badge(s, "reviews_100").progress, 6);
    EXPECT_EQ(badge(s, "reviews_100").threshold, 100);
    // The balance is grants minus uses and is not held at zero: no grant and one use give -1.
    EXPECT_EQ(s.rewards.freeze_balance, -1);
}

TEST_F(Progression, IntroductionAndCelebrations) {
    for (int i = 0; i < 10; ++i) add_pron(at_day(0));
    auto s = snapshot();
    EXPECT_TRUE(badge(s, "pron_10").earned);
    EXPECT_TRUE(s.intro_pending);
    EXPECT_EQ(get(kBadgesIntroDoneKey), std::nullopt);
    // Looking does not end the introduction; it stays pending until badges are marked.
    EXPECT_TRUE(snapshot().intro_pending);

    ASSERT_TRUE(mark_badges_celebrated(pool, {"pron_10", "not_a_badge"}));
    s = snapshot();
    EXPECT_FALSE(s.intro_pending);
    EXPECT_EQ(badge(s, "pron_10").celebrated_at, kNow);
    clock_at += 5000;
    // The stamp comes from the fixture's clock, moved on by five seconds. With ten attempts
    // pron_100 is not earned, yet it is stamped: marking does not check ids against what was
    // earned, nor against the known badges, as not_a_badge shows.
    ASSERT_TRUE(mark_badges_celebrated(pool, {"pron_10", "pron_100"}));
    s = snapshot();
    EXPECT_EQ(badge(s, "pron_10").celebrated_at, kNow);  // the first time stays
    EXPECT_EQ(badge(s, "pron_100").celebrated_at, kNow + 5000);
    EXPECT_EQ(get(kBadgesCelebratedKey),
              R"({"not_a_badge":1735819200000,"pron_10":1735819200000,"pron_100":1735819205000})");
}

TEST_F(Progression, AnEmptyMarkingStillEndsTheIntroduction) {
    for (int i = 0; i < 10; ++i) add_pron(at_day(0));
    ASSERT_TRUE(snapshot().intro_pending);
    // The call itself closes the introduction, whatever ids it carries, and it stores an empty
    // object.
    ASSERT_TRUE(mark_badges_celebrated(pool, {}));
    EXPECT_FALSE(snapshot().intro_pending);
    EXPECT_EQ(get(kBadgesCelebratedKey), "{}");
}

TEST_F(Progression, CorruptCelebrationsAreReportedAndReadAsNone) {
    set(kBadgesCelebratedKey, R"({"pron_10":"yesterday"})");
    ::testing::internal::CaptureStderr();
    // The stored value is valid JSON, but a time must be a number, so the text "yesterday" makes
    // the record unreadable. The snapshot still succeeds and shows no celebration.
    const auto s = snapshot();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[progression] resetting corrupt badges_celebrated: "), std::string::npos)
        << err;
    EXPECT_FALSE(badge(s, "pron_10").celebrated_at);
    EXPECT_EQ(get(kBadgesCelebratedKey), R"({"pron_10":"yesterday"})");  // left until marking
    ASSERT_TRUE(mark_badges_celebrated(pool, {"watch_1h"}));
    // Marking starts from an empty record here: the unreadable pron_10 entry is dropped, not
    // merged.
    EXPECT_EQ(get(kBadgesCelebratedKey), R"({"watch_1h":1735819200000})");
}

TEST_F(Progression, RecordShape) {
    add_reward("2025-01-02", "pr", "best_shadow_score", 15);
    sql("UPDATE reward_events SET meta = '{\"value\":87.5}'");
    // The ordered JSON type keeps keys in the order they were written, which the key list and the
    // dumped texts below rely on.
    nlohmann::ordered_json j = snapshot();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"xp", "level", "levelProgress", "xpBySource", "weeklyXp",
                                        "weekKey", "badges", "introPending", "rewards"}));
    // The single reward of 15 points is 15 of the 50 needed for level 1.
    EXPECT_EQ(j["levelProgress"].dump(), "0.3");
    EXPECT_EQ(j["badges"][0].dump(),
              R"({"id":"streak_7","earned":false,"progress":0,"threshold":7,"celebratedAt":null})");
    EXPECT_EQ(j["xpBySource"].dump(),
              R"({"pron":0,"dictation":0,"reviews":0,"watch":0,"instant":0,"bonus":15})");
    // The row's meta is passed on as a string holding JSON, not as a nested object, hence the
    // escaped quotes.
    const auto& recent = j["rewards"]["recent"][0];
    EXPECT_EQ(
        recent.dump(),
        R"({"id":1,"day":"2025-01-02","kind":"pr","refKey":"best_shadow_score","xpDelta":15,"meta":"{\"value\":87.5}"})");
    std::vector<std::string> reward_keys;
    for (auto it = j["rewards"].begin(); it != j["rewards"].end(); ++it) {
        reward_keys.push_back(it.key());
    }
    EXPECT_EQ(reward_keys, (std::vector<std::string>{"challenges", "freezeBalance",
                                                     "bestShadowScore", "bestDailyXp", "recent"}));
    // Null in spite of the stored record row of 87.5: the best score is taken from the attempts,
    // and there are none here.
    EXPECT_TRUE(j["rewards"]["bestShadowScore"].is_null());
    EXPECT_EQ(
        j["rewards"]["challenges"][0].dump(),
        R"({"id":"watch_minutes","progress":0,"target":15,"baseXp":20,"completed":false,"awarded":false})");
}

}  // namespace
}  // namespace vellumora::testing
