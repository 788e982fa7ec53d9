// The reward ledger: one row per (day, kind, ref), the lucky bonus with scripted draws, and the
// summary reads.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/draws.hpp"
#include "srs/rewards.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

constexpr std::int64_t kNoon = 1'735'819'200'000;  // 2025-01-02 12:00 UTC

class Rewards : public StudyDb {
  protected:
    void SetUp() override {
        StudyDb::SetUp();
        // The clock reads this member at each call, so a test moves time by assigning to it. It is
        // set after the base setup, which therefore runs with the clock at 0.
        clock_at = kNoon;
    }
    // Runs the bonus for one practice row inside an immediate transaction, as the inserts do.
    void bonus(const std::string& source, std::int64_t id, std::int64_t base) {
        auto tx = db::Transaction::begin(db(), db::Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        auto r = maybe_grant_lucky_bonus(db(), source, id, base);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_TRUE(tx->commit());
    }

    ScopedTimeZone zone{"UTC0"};
    std::int64_t clock_at = 0;
    ScopedStudyClock clock{[this] { return clock_at; }};
};

// The first draw decides whether there is a bonus, and a value below 0.08 wins. The second picks
// the multiplier: below 0.70 gives 2, below 0.95 gives 3, the rest 5. The rows sit on both sides
// of each bound, since the bounds themselves belong to the next range.
TEST_F(Rewards, LuckyBonusByDraw) {
    struct Case {
        double chance, pick;
        std::optional<int> mult;
    };
    const Case cases[] = {
        {0.0, 0.0, 2},
        {0.0799, 0.6999, 2},
        {0.0, 0.70, 3},
        {0.0, 0.9499, 3},
        {0.0, 0.95, 5},
        {0.0, 0.9999, 5},
        {0.08, 0.0, std::nullopt},
        {0.5, 0.99, std::nullopt},
    };
    std::int64_t id = 40;
    for (const auto& c : cases) {
        // Six of the rows win on the same local day. Without emptying the ledger, the limit of
        // three lucky rows would refuse the later ones.
        sql("DELETE FROM reward_events");
        ScriptedDraws draws({u64_for_unit(c.chance), u64_for_unit(c.pick)});
        bonus("pron", ++id, 15);
        // The second value is drawn even when the first one loses, so the number of draws does not
        // depend on the outcome.
        EXPECT_EQ(draws.drawn(), 2u);
        if (!c.mult) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events"), 0) << c.chance;
            continue;
        }
        auto row =
            db().query_rows("SELECT ts, day, kind, ref, xp_delta, meta FROM reward_events",
                            [](const db::Statement& st) {
                                return std::tuple{st.get_i64(0),  st.get_text(1), st.get_text(2),
                                                  st.get_text(3), st.get_i64(4),  st.get_text(5)};
                            });
        ASSERT_TRUE(row);
        ASSERT_EQ(row->size(), 1u);
        const auto& [ts, day, kind, ref, xp, meta] = row->front();
        EXPECT_EQ(ts, kNoon);
        EXPECT_EQ(day, "2025-01-02");
        EXPECT_EQ(kind, "lucky");
        EXPECT_EQ(ref, "pron:" + std::to_string(id));
        // The event holds only the extra on top of the base XP: 15 at a multiplier of 3 adds 30,
        // not 45.
        EXPECT_EQ(xp, 15 * (*c.mult - 1));
        EXPECT_EQ(meta, "{\"mult\":" + std::to_string(*c.mult) + "}");
    }
}

TEST_F(Rewards, AtMostThreeLuckyRowsALocalDay) {
    // The script has two values but serves ten draws, so it starts over for each bonus: a win,
    // then a multiplier of 2.
    ScriptedDraws always({u64_for_unit(0.0), u64_for_unit(0.5)});
    for (int id = 1; id <= 5; ++id) bonus("dict", id, 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events WHERE kind = 'lucky'"), 3);
    EXPECT_EQ(always.drawn(), 10u);  // both draws are made even when the day is full
    // One day later in UTC is a new local day, so the limit counts from zero again.
    clock_at = kNoon + 86'400'000;
    bonus("dict", 6, 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events WHERE day = '2025-01-03'"), 1);
    // The same practice row never draws twice.
    bonus("dict", 6, 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM reward_events WHERE day = '2025-01-03'"), 1);
}

TEST_F(Rewards, TheWriterGrantsEachDayKindAndRefOnce) {
    auto first = insert_reward_event(db(), 1, "2025-01-02", "challenge", "pron_score", 20, "{}");
    auto again = insert_reward_event(db(), 2, "2025-01-02", "challenge", "pron_score", 20, "{}");
    auto other = insert_reward_event(db(), 3, "2025-01-02", "challenge", "dictation", 20, "{}");
    // The result has two layers: the outer one tells whether the statement worked, the inner one
    // whether a row was written. A duplicate is a success that holds false, and the later
    // timestamp of the second call does not make it a new event.
    ASSERT_TRUE(first && again && other);
    EXPECT_TRUE(*first);
    EXPECT_FALSE(*again);
    EXPECT_TRUE(*other);
    EXPECT_TRUE(*reward_event_exists(db(), "2025-01-02", "challenge", "dictation"));
    EXPECT_FALSE(*reward_event_exists(db(), "2025-01-03", "challenge", "dictation"));

    const std::pair<const char*, const char*> rows[] = {{"2025-01-01", "freeze_grant"},
                                                        {"2025-01-02", "freeze_grant"},
                                                        {"2024-12-30", "freeze_consume"},
                                                        {"2025-01-02", "daily_complete"}};
    // These rows share an empty ref and still do not collide, because day or kind differs.
    for (const auto& [day, kind] : rows)
        ASSERT_TRUE(insert_reward_event(db(), 4, day, kind, "", 0, "{}"));
    // The balance is grants minus uses over all days: two grants less one use leave 1.
    EXPECT_EQ(*freeze_balance(db()), 1);
    EXPECT_EQ(*count_daily_complete(db(), "2025-01-02"), 1);
}

TEST_F(Rewards, SummaryAndTotals) {
    // With no rows the totals must come out as zeros, although a plain SQL sum over nothing is
    // NULL.
    auto empty = xp_totals(pool, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->first, 0);
    EXPECT_EQ(empty->second, 0);

    for (int i = 1; i <= 25; ++i) {
        ASSERT_TRUE(
            insert_reward_event(db(), i * 1000, "2025-01-02", "pr", std::to_string(i), i, "{}"));
    }
    const auto video = add_video("/m/a.mp4");
    sql(
        fmt::format("INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, "
                    "language, reference_text, raw_json, pron_score, composite_score) VALUES "
                    "(1, {0}, 10, 'en', 'a', '{{}}', 70, NULL), (2, {0}, 20, 'en', 'b', '{{}}', "
                    "60, 88.5)",
                    video));
    auto totals = xp_totals(pool, 21'000);
    ASSERT_TRUE(totals);
    // The first total covers the whole ledger, 1 + 2 + ... + 25 = 325. The second starts at the
    // given time and includes it: the event at 21,000 ms counts, which gives 115.
    EXPECT_EQ(totals->first, 325);
    EXPECT_EQ(totals->second, 21 + 22 + 23 + 24 + 25);

    auto summary = rewards_summary(pool, {Challenge{"pron_score", 1, 3, 20, false, false}}, 40, 55);
    ASSERT_TRUE(summary) << summary.error().text();
    ASSERT_EQ(summary->recent.size(), 20u);
    // The summary keeps the 20 latest events but lists them oldest first, so 1 to 5 drop out and 6
    // leads.
    EXPECT_EQ(summary->recent.front().ref_key, "6");
    EXPECT_EQ(summary->recent.back().ref_key, "25");
    // The second attempt wins by its composite score, although its pronunciation score of 60 is
    // below the 70 of the first.
    EXPECT_EQ(summary->best_shadow_score, 88.5);
    // This is the value passed in, not one worked out from the ledger, whose single day holds 325.
    EXPECT_EQ(summary->best_daily_xp, 55);
    EXPECT_EQ(summary->challenges.size(), 1u);
}

// The attempts build on each other, so their order matters. The range 100 to 200 stands for today:
// 150 and 160 fall inside it, 50 before it. The score of 80 becomes a record candidate only once
// the attempt at 50 gives it something to beat.
TEST_F(Rewards, ScoreRecordNeedsAnEarlierBestAndBeatsIt) {
    const auto video = add_video("/m/a.mp4");
    auto attempt = [&](std::int64_t at, double score) {
        sql(
            fmt::format("INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, "
                        "language, reference_text, raw_json, pron_score) VALUES (1, {}, {}, 'en', "
                        "'a', '{{}}', {})",
                        video, at, score));
    };
    attempt(150, 80);
    EXPECT_FALSE(*score_record_today(db(), 100, 200));  // no earlier best
    attempt(50, 80);
    EXPECT_FALSE(*score_record_today(db(), 100, 200));  // equal is no record
    attempt(160, 80.5);
    EXPECT_TRUE(*score_record_today(db(), 100, 200));
}

}  // namespace
}  // namespace vellumora::testing
