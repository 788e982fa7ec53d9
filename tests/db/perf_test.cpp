// Statement profiling: the statement keys, the histograms and the transaction figures, fed both
// directly and by a real connection's profile hook.

#include "db/perf.hpp"

#include <gtest/gtest.h>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "support/temp_home.hpp"

namespace vellumora::db {
namespace {

using namespace std::chrono_literals;
using vellumora::testing::TempDir;

// Leaves collection off and the statistics empty for the next test.
class PerfTest : public ::testing::Test {
  protected:
    // Switching on also clears whatever was recorded before, so each test starts from empty
    // statistics.
    void SetUp() override { sqlite_perf_enable(true); }
    void TearDown() override {
        set_perf_enabled(false);
        reset_perf_stats();
    }
};

// The pointer refers into the caller's vector, so the snapshot must be kept in a variable for as
// long as the row is used. Looking up by key avoids relying on the order of the rows, and a
// missing key gives nullptr.
const StatementStatsRow* row_for(const std::vector<StatementStatsRow>& rows,
                                 const std::string& key) {
    for (const auto& r : rows) {
        if (r.key == key) return &r;
    }
    return nullptr;
}

TEST(NormalizeSql, Keys) {
    struct Case {
        const char* sql;
        const char* key;
    };
    // A quoted literal becomes '?', with doubled quotes kept inside it and an unclosed one running
    // to the end. Digits become N, except in names such as col1 and in numbered placeholders; "é1"
    // becomes "éN", so a non-ASCII letter does not shield them. Two or more placeholders in
    // parentheses fold to (?+), but a lone (?3) stays. Lists of numbers keep their length, so (1,
    // 2) and (1, 2, 3) give different keys. Runs of whitespace, Unicode spaces included, shrink to
    // one space and are trimmed at both ends.
    const Case cases[] = {
        {"SELECT * FROM t WHERE id = 42 AND name = 'O''Brien'",
         "SELECT * FROM t WHERE id = N AND name = '?'"},
        {"INSERT INTO t (a, b) VALUES (?1, ?2)", "INSERT INTO t (a, b) VALUES (?+)"},
        {"SELECT a FROM t WHERE x IN (?, ?, ?)", "SELECT a FROM t WHERE x IN (?+)"},
        {"SELECT a FROM t WHERE x IN (1, 2, 3)", "SELECT a FROM t WHERE x IN (N, N, N)"},
        {"SELECT col1 FROM t2 WHERE id = ?1", "SELECT col1 FROM t2 WHERE id = ?1"},
        {"UPDATE t SET v = -1.5", "UPDATE t SET v = -N.N"},
        {"\n    SELECT a,\n\t       b\r\n    FROM t  \n", "SELECT a, b FROM t"},
        {" \t\n ", ""},
        {"SELECT\u3000x\u00a0FROM t", "SELECT x FROM t"},
        {"SELECT 'unclosed", "SELECT '?'"},
        {"SELECT 'a''''b', 'c'", "SELECT '?', '?'"},
        {"SELECT x_1, \"col 2\"", "SELECT x_1, \"col N\""},
        {"WHERE a = ?3 AND b IN (?4 , ?5) LIMIT ?6", "WHERE a = ?3 AND b IN (?+) LIMIT ?6"},
        {"VALUES (?1, ?2), (?3)", "VALUES (?+), (?3)"},
        {"SELECT ?, 1", "SELECT ?, N"},
        {"SELECT ??", "SELECT ??"},
        {"SELECT é1", "SELECT éN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_sql(c.sql), c.key) << c.sql;
    }
}

TEST(LatencyHistogram, BucketsAndPercentiles) {
    LatencyHistogram empty;
    EXPECT_EQ(histogram_percentile(empty, 0.5), 0u);
    EXPECT_EQ(histogram_percentile(empty, 0.95), 0u);

    LatencyHistogram h;
    // Bucket i holds values from 2^i to 2^(i+1) - 1, with 0 placed beside 1 in the first. Bucket
    // 39 also takes everything larger, so the greatest 64-bit value lands there instead of beyond
    // the array.
    h.add(0);
    h.add(1);
    h.add(2);
    h.add(std::uint64_t{1} << 39);
    h.add(~std::uint64_t{0});
    EXPECT_EQ(h.buckets[0], 2u);
    EXPECT_EQ(h.buckets[1], 1u);
    EXPECT_EQ(h.buckets[39], 2u);
    EXPECT_EQ(h.count, 5u);
    EXPECT_EQ(h.max_us, ~std::uint64_t{0});
    // The rank is rounded up and the answer is the upper bound of its bucket. Of five values, 0.4
    // gives rank 2 in bucket 0 (bound 1), and 0.5 gives 2.5, so rank 3 in bucket 1 (bound 3).
    EXPECT_EQ(histogram_percentile(h, 0.4), 1u);
    EXPECT_EQ(histogram_percentile(h, 0.5), 3u);
    EXPECT_EQ(histogram_percentile(h, 1.0), (std::uint64_t{1} << 40) - 1);
}

TEST_F(PerfTest, StatementHistogramPerKey) {
    profile_callback("SELECT * FROM t WHERE id = 1", 5us);
    profile_callback("SELECT * FROM t WHERE id = 2", 5us);
    profile_callback("SELECT  *  FROM t WHERE id = 3", 300us);
    profile_callback("SELECT 1", 400ns);  // under a microsecond counts as 1

    // Rows come with the largest total first: 5 + 5 + 300 = 310 us ahead of 1 us.
    auto rows = statement_stats_snapshot();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "SELECT * FROM t WHERE id = N");
    EXPECT_EQ(rows[0].count, 3u);
    EXPECT_EQ(rows[0].total_us, 310u);
    // Rank 2 of 3 is a 5 us run, whose bucket covers 4 to 7, so the bound 7 is reported.
    EXPECT_EQ(rows[0].p50_us, 7u);
    EXPECT_EQ(rows[0].p95_us, 300u);  // bucket bound 511, capped at the maximum
    EXPECT_EQ(rows[1].key, "SELECT N");
    EXPECT_EQ(rows[1].total_us, 1u);
}

TEST_F(PerfTest, TransactionsAreFollowedPerThread) {
    profile_callback("COMMIT", 3us);  // nothing open: only the statement table changes
    // Keywords are matched without regard to case, and this one counts as an immediate begin.
    profile_callback("begin immediate", 2us);
    profile_callback("INSERT INTO t VALUES (1)", 2us);
    profile_callback("INSERT INTO t VALUES (2)", 2us);
    profile_callback("  COMMIT", 40us);
    profile_callback("BEGIN TRANSACTION", 1us);
    profile_callback("BEGINNING", 1us);  // not a BEGIN: counted inside the open one
    profile_callback("ROLLBACK", 1us);
    // EXCLUSIVE is counted with the immediate begins, which brings that figure to 2; END below
    // counts as a commit.
    profile_callback("BEGIN EXCLUSIVE;", 1us);
    profile_callback("END", 9us);
    profile_callback("BEGIN IMMEDIATELY", 1us);  // a deferred begin
    profile_callback("ROLLBACK", 1us);

    auto t = txn_stats_snapshot();
    EXPECT_EQ(t.commits, 2u);
    EXPECT_EQ(t.rollbacks, 2u);
    EXPECT_EQ(t.immediate_begins, 2u);
    // The two INSERTs: the BEGIN and COMMIT around them are not counted.
    EXPECT_EQ(t.max_statements_in_txn, 2u);
    EXPECT_EQ(t.commit_max_us, 40u);
    // The commits inside a transaction took 40 and 9 us. Rank 1 of 2 is the 9, in the bucket from
    // 8 to 15.
    EXPECT_EQ(t.commit_p50_us, 15u);
    EXPECT_GE(t.txn_max_us, 1u);
    EXPECT_LE(t.txn_p50_us, t.txn_max_us);

    auto rows = statement_stats_snapshot();
    ASSERT_NE(row_for(rows, "COMMIT"), nullptr);
    // The stray COMMIT at the start and the indented one share a key once trimmed, while END has
    // its own.
    EXPECT_EQ(row_for(rows, "COMMIT")->count, 2u);
    EXPECT_NE(row_for(rows, "BEGINNING"), nullptr);
}

TEST_F(PerfTest, SwitchingOnEmptiesAndSwitchingOffFreezes) {
    profile_callback("BEGIN", 1us);
    profile_callback("COMMIT", 1us);
    ASSERT_EQ(statement_stats_snapshot().size(), 2u);

    // Switching off keeps what was recorded, and the two statements after it leave no trace.
    sqlite_perf_enable(false);
    EXPECT_FALSE(perf_enabled());
    profile_callback("SELECT 2", 1us);
    profile_callback("BEGIN IMMEDIATE", 1us);
    EXPECT_EQ(statement_stats_snapshot().size(), 2u);
    EXPECT_EQ(txn_stats_snapshot().commits, 1u);
    EXPECT_EQ(txn_stats_snapshot().immediate_begins, 0u);

    sqlite_perf_enable(true);
    EXPECT_TRUE(statement_stats_snapshot().empty());
    EXPECT_EQ(txn_stats_snapshot().commits, 0u);
    EXPECT_EQ(txn_stats_snapshot().txn_max_us, 0u);
    sqlite_perf_enable(true);  // again while on: still empty, still on
    EXPECT_TRUE(perf_enabled());
}

TEST_F(PerfTest, ConnectionHookRecordsRealStatements) {
    TempDir dir;
    auto conn = Connection::open((dir.path() / "p.db").string(), kOpenFlags);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(init_connection(**conn));
    ASSERT_TRUE((*conn)->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    {
        auto tx = Transaction::begin(**conn, Transaction::Mode::Immediate);
        ASSERT_TRUE(tx);
        for (int i = 0; i < 3; ++i) {
            // The hook must report the text with its placeholders and not the bound values;
            // otherwise the key would end in (N, '?') instead of (?+).
            ASSERT_TRUE((*conn)->execute("INSERT INTO t (id, v) VALUES (?1, ?2)", i, "x"));
        }
        ASSERT_TRUE(tx->commit());
    }
    // The byte 0xFF is not valid UTF-8, and the key must show the replacement character U+FFFD in
    // its place.
    ASSERT_TRUE((*conn)->query_scalar<std::int64_t>("SELECT 1 AS \"\xff\""));

    auto rows = statement_stats_snapshot();
    const auto* insert = row_for(rows, "INSERT INTO t (id, v) VALUES (?+)");
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->count, 3u);
    // Statements of a batch are reported with their own terminating semicolon.
    EXPECT_NE(row_for(rows, "PRAGMA journal_mode=WAL;"), nullptr);
    EXPECT_NE(row_for(rows, "SELECT N AS \"\xEF\xBF\xBD\""), nullptr);

    auto t = txn_stats_snapshot();
    // The CREATE TABLE ran outside any explicit transaction, so it adds nothing to the commits.
    EXPECT_EQ(t.commits, 1u);
    EXPECT_EQ(t.immediate_begins, 1u);
    EXPECT_EQ(t.max_statements_in_txn, 3u);
}

}  // namespace
}  // namespace vellumora::db
