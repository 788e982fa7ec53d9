// The weak points of practice sessions: one report as one transaction, and the totals by category
// for a speaker and over every speaker, on the final schema.

#include "memory/weak_points.hpp"

#include <gtest/gtest.h>

#include "support/schema_db.hpp"

namespace vellumora::memory {
namespace {

class WeakPoints : public testing::FinalSchemaDb {
  protected:
    // Gives (category, sessions, total) in the order of the query, for one speaker or, without
    // one, over all of them. A failed query is reported and then read as no rows.
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> summary(
        const std::optional<std::string>& speaker) {
        auto rows = speaker ? weak_points_for_speaker(pool, *speaker) : weak_points_global(pool);
        EXPECT_TRUE(rows) << rows.error().text();
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> out;
        for (const auto& r : rows ? *rows : std::vector<WeakpointCategory>{}) {
            out.emplace_back(r.category, r.sessions, r.total);
        }
        return out;
    }
};

TEST_F(WeakPoints, GroupsByCategoryLargestTotalFirst) {
    EXPECT_TRUE(summary(std::nullopt).empty());
    // The rows are written directly, so this test covers only the queries. "tense" has the counts
    // 2, 3 and 1 in sessions 1, 1 and 2: a total of 6 over two sessions, placed between 9 and 1.
    sql("INSERT INTO agent_weak_points (speaker_id, session_ms, category, count, created_at) "
        "VALUES ('a', 1, 'tense', 2, 0), ('b', 1, 'tense', 3, 0), ('a', 2, 'tense', 1, 0), "
        "('a', 1, 'articles', 9, 0), ('b', 5, 'order', 1, 0)");
    using Rows = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
    // Two speakers in session 1 count once.
    EXPECT_EQ(summary(std::nullopt), (Rows{{"articles", 1, 9}, {"tense", 2, 6}, {"order", 1, 1}}));
    // For one speaker only that speaker's rows count, so "tense" falls to 3 in one session.
    EXPECT_EQ(summary("b"), (Rows{{"tense", 1, 3}, {"order", 1, 1}}));
    EXPECT_TRUE(summary("nobody").empty());
}

TEST_F(WeakPoints, AReportKeepsPositiveCountsAndSessionsCountOnce) {
    // Counts of zero and below are skipped without failing the report; of three categories only
    // "a" is written, and the missing video is stored as NULL.
    ASSERT_TRUE(
        insert_weak_points(pool, "s", std::nullopt, 10, {{"a", 3}, {"b", 0}, {"c", -2}}, 7));
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_weak_points"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_weak_points WHERE video_id IS NULL AND "
                    "session_ms = 10 AND category = 'a' AND count = 3 AND created_at = 7"),
              1);
    ASSERT_TRUE(insert_weak_points(pool, "t", 4, 20, {{"x", 2}}, 7));
    // A second report for the same session adds a row instead of replacing the first: the total is
    // 2 + 3 = 5, still in one session. Session 30 then makes it two sessions and 6.
    ASSERT_TRUE(insert_weak_points(pool, "t", 4, 20, {{"x", 3}}, 8));
    using Rows = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
    EXPECT_EQ(summary("t"), (Rows{{"x", 1, 5}}));
    ASSERT_TRUE(insert_weak_points(pool, "t", 4, 30, {{"x", 1}}, 9));
    EXPECT_EQ(summary("t"), (Rows{{"x", 2, 6}}));
    // An empty report succeeds and writes nothing, which leaves the one row of "s" and the three
    // of "t".
    ASSERT_TRUE(insert_weak_points(pool, "t", 4, 40, {}, 9));
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_weak_points"), 4);
}

TEST_F(WeakPoints, AReportThatFailsHalfwayKeepsNothing) {
    // The second category of the report is refused by the database.
    sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON agent_weak_points WHEN NEW.category = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // "good" must come before "bad": its row is already inserted when the trigger refuses the next
    // one, so a count of 0 proves the rollback. In the other order nothing would have been written
    // anyway.
    const auto r = insert_weak_points(pool, "s", 1, 10, {{"good", 1}, {"bad", 2}}, 7);
    ASSERT_FALSE(r);
    // The trigger's own message reaches the caller unchanged.
    EXPECT_EQ(r.error().text(), "refused");
    EXPECT_EQ(count("SELECT COUNT(*) FROM agent_weak_points"), 0);
}

}  // namespace
}  // namespace vellumora::memory
