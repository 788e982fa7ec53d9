// The attempt store on a real database file: local days at insertion, the first shadowing
// attempt of a line in a day, the lucky bonus sharing the insert's transaction, and the lists.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "srs/clock.hpp"
#include "srs/draws.hpp"
#include "study/practice.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// 2025-03-10 23:59 in UTC−5.
constexpr std::int64_t kLateEvening = 1'741'669'140'000;
constexpr std::int64_t kMinute = 60'000;

// Runs the attempt store's inserts, updates and lists on a real database while the test controls
// time and chance. The time zone is fixed at UTC−5 and the store's clock reads clock_at, so a test
// sets clock_at before an insert to choose both the creation time and the local day of the row.
// SetUp adds the library item first, because the attempts refer to it through an enforced foreign
// key. Where the bonus matters, scripted draws replace the random ones for as long as they are in
// scope.
class Practice : public StudyDb {
  protected:
    void SetUp() override {
        StudyDb::SetUp();
        // The base SetUp has to come first, as this already writes to the database.
        video = add_video("/m/lesson.mp4");
        clock_at = kLateEvening;
    }
    // The fixed language, text, missing audio path and raw JSON reappear in the exact record
    // compared in the list test. Passing {} as scores makes an attempt without any.
    Result<std::int64_t> pron(std::int64_t subtitle,
                              PronunciationScores scores = {80, 70, 90, 75}) {
        return insert_pronunciation_attempt(pool, subtitle, video, "en-US", "hello", std::nullopt,
                                            scores, "{\"x\":1}");
    }

    // In a POSIX zone string the number counts hours west of UTC, so EST5 is UTC−5, and with no
    // second name it has no summer time.
    ScopedTimeZone zone{"EST5"};
    // Declared before the clock that reads it, so it is initialised earlier and destroyed later
    // than the callback that uses it.
    std::int64_t clock_at = 0;
    ScopedStudyClock clock{[this] { return clock_at; }};
    std::int64_t video = 0;
};

TEST_F(Practice, FirstShadowingAttemptOfALineInALocalDay) {
    const auto line = add_line(video, 0, 1, "a");
    const auto other = add_line(video, 1, 2, "b");
    struct Step {
        std::int64_t at;
        std::int64_t line;
        bool first;
    };
    // The order matters: each insert decides what counts as first for the steps after it.
    const Step steps[] = {
        {kLateEvening, line, true},            // 23:59 local
        {kLateEvening + 30'000, line, false},  // same local day
        {kLateEvening + 30'000, other, true},  // another line
        {kLateEvening + kMinute, line, true},  // 00:00 the next local day
        {kLateEvening + 2 * kMinute, line, false},
    };
    for (const auto& s : steps) {
        clock_at = s.at;
        auto r = insert_instant_shadow_attempt(pool, s.line, video, 0.5f, "hi");
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->first_of_day, s.first) << s.at;
    }
    // Steps one to three fall on the 10th and the last two on the 11th. By UTC all five would be
    // on the 11th, since 23:59 local is 04:59 UTC the next day.
    EXPECT_EQ(count("SELECT COUNT(*) FROM instant_shadow_attempts WHERE day = '2025-03-10'"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM instant_shadow_attempts WHERE day = '2025-03-11'"), 2);
}

TEST_F(Practice, RowsCarryTheLocalDayOfTheirCreation) {
    const auto line = add_line(video, 0, 1, "a");
    ASSERT_TRUE(pron(line));
    ASSERT_TRUE(insert_dictation_attempt(pool, line, video, "a", "a", 100.0f, "{}"));
    // The UTC date is already the 11th.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts WHERE day = '2025-03-10' AND "
                    "created_at = 1741669140000"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dictation_attempts WHERE day = '2025-03-10'"), 1);
}

TEST_F(Practice, AFailedBonusLeavesNoAttempt) {
    const auto line = add_line(video, 0, 1, "a");
    // The reward's ref holds the attempt's id, so the attempt is written before this trigger
    // aborts the reward. Only a shared transaction can then take the attempt back out.
    sql("CREATE TRIGGER refuse_rewards BEFORE INSERT ON reward_events BEGIN SELECT "
        "RAISE(ABORT, 'ledger refused'); END");
    // The draws make the bonus come up. With random ones an insert could succeed without ever
    // reaching reward_events.
    ScriptedDraws lucky({u64_for_unit(0.0), u64_for_unit(0.0)});
    auto p = pron(line);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), "ledger refused");
    auto d = insert_dictation_attempt(pool, line, video, "a", "b", 0.0f, "{}");
    ASSERT_FALSE(d);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pronunciation_attempts"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM dictation_attempts"), 0);

    // With the trigger gone the same insert succeeds, which pins the earlier failure on the ledger
    // alone.
    sql("DROP TRIGGER refuse_rewards");
    auto ok = pron(line);
    ASSERT_TRUE(ok);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM reward_events WHERE ref = 'pron:{}' AND "
                                "xp_delta = 15",
                                *ok)),
              1);
}

TEST_F(Practice, InsertErrorsReachTheCaller) {
    // An attempt on a library item that does not exist breaks the foreign key.
    auto r = insert_instant_shadow_attempt(pool, 1, video + 100, 1.0f, "x");
    ASSERT_FALSE(r);
    // This is SQLite's own message, handed on unchanged.
    EXPECT_EQ(r.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(Practice, LatestScoredAttemptPerLine) {
    const auto a = add_line(video, 0, 1, "a");
    const auto b = add_line(video, 1, 2, "b");
    clock_at = 1000;
    ASSERT_TRUE(pron(a, {1, 1, 1, 50}));
    clock_at = 2000;
    // Newer than the attempt at 1000 but without scores, so it must not replace the 50 as the
    // latest result for this line.
    auto mock = pron(a, {});  // a mock: no scores
    ASSERT_TRUE(mock);
    ASSERT_TRUE(pron(b, {1, 1, 1, 60}));
    // Two attempts tie at 2000, yet the line must still yield one row, which the size of 2 below
    // checks. Which of the two is returned is left open.
    ASSERT_TRUE(pron(b, {1, 1, 1, 61}));  // same latest time as the one before

    auto latest = pronunciation_latest_per_subtitle(pool, video);
    ASSERT_TRUE(latest) << latest.error().text();
    ASSERT_EQ(latest->size(), 2u);
    // Searched by id because the order of the lines is not part of what is tested.
    for (const auto& attempt : *latest) {
        if (attempt.subtitle_id == a) {
            EXPECT_EQ(attempt.pron_score, 50.0f);
        }
    }
    // A composite score alone is enough to count as scored: the mock now becomes the latest
    // attempt of its line.
    ASSERT_TRUE(set_attempt_composite(pool, *mock, 77.5f));
    latest = pronunciation_latest_per_subtitle(pool, video);
    ASSERT_TRUE(latest);
    for (const auto& attempt : *latest) {
        if (attempt.subtitle_id == a) {
            EXPECT_EQ(attempt.composite_score, 77.5f);
        }
    }
    // Updating an id that matches no row is a success, not an error.
    EXPECT_TRUE(set_attempt_composite(pool, 999'999, 1.0f));
    EXPECT_TRUE(set_attempt_fidelity(pool, *mock, "{\"melody\":80}"));
}

TEST_F(Practice, ListsAndTheirLimits) {
    const auto line = add_line(video, 0, 1, "a");
    for (int i = 0; i < 4; ++i) {
        // A distinct time for each row, 1000 to 1003, so newest and oldest are never decided by a
        // tie.
        clock_at = 1000 + i;
        ASSERT_TRUE(insert_dictation_attempt(pool, line, video, "ref", "typed" + std::to_string(i),
                                             25.0f * static_cast<float>(i), "{}"));
    }
    auto two = dictation_attempts_for_subtitle(pool, line, 2);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ(two->front().typed_text, "typed3");
    // Limits behave as in SQLite: 0 gives no rows and a negative number removes the limit.
    EXPECT_EQ(dictation_attempts_for_subtitle(pool, line, 0)->size(), 0u);
    EXPECT_EQ(dictation_attempts_for_subtitle(pool, line, -1)->size(), 4u);
    EXPECT_EQ(dictation_attempts_oldest(pool, 1)->front().typed_text, "typed0");
    EXPECT_EQ(dictation_attempts_recent(pool, 1)->front().typed_text, "typed3");

    // The clock still stands at 1003 from the loop's last round, which is the created_at expected
    // below.
    ASSERT_TRUE(pron(line, {}));
    auto listed = pronunciation_attempts_for_subtitle(pool, line, 20);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    nlohmann::ordered_json j = listed->front();
    // raw_json is sent as a string, so its quotes are escaped and it is not nested as an object.
    // The doubled braces are fmt's way to write literal ones.
    EXPECT_EQ(*dump_compact(j),
              fmt::format("{{\"id\":{},\"subtitle_id\":{},\"video_id\":{},\"created_at\":1003,"
                          "\"language\":\"en-US\",\"reference_text\":\"hello\",\"audio_path\":null,"
                          "\"accuracy_score\":null,\"fluency_score\":null,\"completeness_score\":"
                          "null,\"pron_score\":null,\"raw_json\":\"{{\\\"x\\\":1}}\","
                          "\"fidelity_json\":null,\"composite_score\":null}}",
                          listed->front().id, line, video));
    EXPECT_EQ(pronunciation_attempts_recent(pool, 10)->size(), 1u);
    EXPECT_EQ(pronunciation_attempts_oldest(pool, 10)->size(), 1u);

    nlohmann::ordered_json d = dictation_attempts_recent(pool, 1)->front();
    // The last score is 25 × 3 = 75, and it keeps its decimal part in JSON so that it still reads
    // as a floating-point number.
    EXPECT_EQ(d["accuracy_score"].dump(), "75.0");
}

}  // namespace
}  // namespace vellumora::testing
