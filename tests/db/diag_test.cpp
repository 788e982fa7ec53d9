// The diagnostics report: its exact text from given figures, and the figures gathered from a
// real pooled database.

#include "db/diag.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/perf.hpp"
#include "db/pool.hpp"
#include "support/temp_home.hpp"

namespace vellumora::db {
namespace {

using namespace std::chrono_literals;
using vellumora::testing::TempDir;

// The box-drawing character takes three bytes in UTF-8, so it is appended as a string 36 times.
// The `std::string(n, ch)` constructor, which repeats a single `char`, could not build this line.
std::string rule() {
    std::string r;
    for (int i = 0; i < 36; ++i) r += "─";
    return r;
}

// The pool block as it must read for the counters of this process.
std::string pool_block() {
    // The counters belong to the whole process, so this must run with no checkout between it and
    // the building of the report it is compared with.
    auto c = checkout_stats();
    // The mean is cut to whole microseconds before it is shown in milliseconds: 1000 us over 3
    // checkouts gives 333, printed as 0.333. With no checkouts it is 0 instead of a division by
    // zero.
    std::uint64_t mean = c.checkouts == 0 ? 0 : c.wait_total_us / c.checkouts;
    return fmt::format(
        "\nPool checkouts:\n  {} total, {} slow (>= 100 ms), {} failed\n  wait max {:.2f} ms, "
        "mean {:.3f} ms\n",
        c.checkouts, c.slow, c.failed, c.wait_max_us / 1000.0, mean / 1000.0);
}

// A function that returns a value cannot use ASSERT_TRUE, so a failed creation is recorded here
// and an empty pool handed back. Callers must therefore assert on the pool before using it.
DbPool make_pool(const std::filesystem::path& path, PoolOptions opts) {
    auto pool = DbPool::create(path, opts);
    EXPECT_TRUE(pool) << pool.error().text();
    return pool ? std::move(*pool) : DbPool{};
}

// Figures that raise all three issues at once: 310 free pages of 1000, a log one byte over 16 MiB
// (16,777,216) and no ANALYZE statistics. Tests that want fewer issues must override these fields.
DbDiagnostics sample() {
    DbDiagnostics d;
    d.journal_mode = "wal";
    // This is 1.5 x 1,048,576. It deliberately differs from page_count x page_size (4,096,000
    // bytes), so the "1.5 MB" in the expected text can only come from this field.
    d.db_size_bytes = 1'572'864;
    d.wal_size_bytes = 16'777'217;
    d.page_size = 4096;
    d.page_count = 1000;
    d.freelist_count = 310;
    d.synchronous = 1;
    d.busy_timeout_ms = 5000;
    d.cache_size = -2000;
    d.wal_autocheckpoint = 1000;
    d.user_version = 57;
    d.foreign_keys = true;
    d.has_analyze_stats = false;
    return d;
}

// Mirrors the values of `sample()` line by line, so a change to either needs the same change in
// the other. Sizes are in units of 1,048,576 bytes with one decimal, which is why the extra byte
// in the log size still reads as 16.0 MB.
const std::string kHeadAndConfig = "SQLite Diagnostics\n" + rule() +
                                   "\n"
                                   "\n"
                                   "Database:\n"
                                   "  Size:        1.5 MB (1000 pages x 4096 B)\n"
                                   "  Freelist:    310 pages\n"
                                   "  WAL size:    16.0 MB\n"
                                   "  Schema:      user_version 57\n"
                                   "\n"
                                   "Configuration:\n"
                                   "  Journal mode:       wal\n"
                                   "  Synchronous:        1\n"
                                   "  Foreign keys:       on\n"
                                   "  Busy timeout:       5000 ms\n"
                                   "  Cache size:         -2000\n"
                                   "  WAL autocheckpoint: 1000 pages\n"
                                   "  ANALYZE stats:      absent\n"
                                   "\n";

TEST(DiagnosticsReport, CollectionOffWithEveryIssue) {
    auto report = build_diagnostics_report(sample(), {}, {}, false);
    // Comparing the whole text fixes the order of the sections and of the three issues. It also
    // shows that no transaction section appears while collection is off.
    EXPECT_EQ(report,
              kHeadAndConfig +
                  "Query stats: collection disabled — call sqlite_perf_enable(true) first.\n" +
                  pool_block() +
                  "\n"
                  "Potential issues:\n"
                  "  - freelist is 31% of the file (310 of 1000 pages) — dead space is never "
                  "reclaimed; consider VACUUM during maintenance\n"
                  "  - ANALYZE has never run — the query planner has no statistics for any index\n"
                  "  - WAL has grown to 16.0 MB — checkpoints are falling behind\n");
}

TEST(DiagnosticsReport, CollectionOnWithNothingRecorded) {
    // Clearing these three fields removes every reason for an issue, so the pool block has to be
    // the last thing in the report.
    auto d = sample();
    d.freelist_count = 0;
    d.wal_size_bytes = 0;
    d.has_analyze_stats = true;
    auto report = build_diagnostics_report(d, {}, {}, true);
    EXPECT_TRUE(report.ends_with(
        "Top queries (by total time since enable/reset):\n"
        "  (none recorded yet)\n"
        "\n"
        "Transactions:\n"
        "  committed 0 (0 IMMEDIATE), rolled back 0\n"
        "  duration p50/p95/max: 0.00/0.00/0.00 ms   commit p50/max: 0.00/0.00 ms\n"
        "  max statements in one txn: 0\n" +
        pool_block()))
        << report;
    EXPECT_EQ(report.find("Query stats: collection disabled"), std::string::npos);
    EXPECT_EQ(report.find("Potential issues:"), std::string::npos);
}

TEST(DiagnosticsReport, TopTwelveQueriesAndTransactions) {
    std::vector<StatementStatsRow> rows;
    // 90 characters but 91 bytes, because "é" takes two. It must be printed whole, which shows
    // that the length limit counts characters and not bytes.
    std::string ninety = std::string(89, 'a') + "é";
    // One character over the limit: the 90 b's stay and the final "c" gives way to an ellipsis.
    std::string ninety_one = std::string(90, 'b') + "c";
    // The fields are key, count, total, p50 and p95, with times in microseconds: 310 is printed as
    // 0.31 ms and 7 as 0.007.
    rows.push_back({ninety, 3, 310, 7, 300});
    rows.push_back({ninety_one, 2, 200, 100, 100});
    // These ten rows take places 3 to 12, with totals falling from 100 to 91, so q9 is the last
    // one shown. The cast is needed because a braced initialiser does not allow narrowing from a
    // signed int.
    for (int i = 0; i < 10; ++i)
        rows.push_back({fmt::format("q{}", i), 1, static_cast<std::uint64_t>(100 - i), 1, 1});
    rows.push_back({"thirteenth", 1, 1, 1, 1});
    // In order: commits, rollbacks, immediate begins, most statements in one transaction, duration
    // p50, p95 and max, then commit p50 and max. Rounding shows in the output: 12346 us becomes
    // 12.35 ms and 777 us becomes 0.78 ms.
    TxnStatsSnapshot txn{4, 1, 2, 9, 1500, 3000, 12346, 250, 777};

    auto report = build_diagnostics_report(sample(), rows, txn, true);
    EXPECT_NE(
        report.find("\n        3x      0.31 ms total  p50   0.007  p95   0.300  " + ninety + "\n"),
        std::string::npos)
        << report;
    EXPECT_NE(report.find("0.100  " + std::string(90, 'b') + "…\n"), std::string::npos);
    EXPECT_NE(report.find("  q9\n"), std::string::npos);
    // With two long keys and ten short ones ahead of it, this row is past the twelfth place and
    // must be dropped.
    EXPECT_EQ(report.find("thirteenth"), std::string::npos);
    EXPECT_NE(report.find("\n\nTransactions:\n"
                          "  committed 4 (2 IMMEDIATE), rolled back 1\n"
                          "  duration p50/p95/max: 1.50/3.00/12.35 ms   commit p50/max: 0.25/0.78 "
                          "ms\n"
                          "  max statements in one txn: 9\n\nPool checkouts:\n"),
              std::string::npos)
        << report;
}

TEST(DiagnosticsReport, IssueThresholds) {
    struct Case {
        const char* name;
        std::int64_t freelist;
        std::int64_t pages;
        std::uint64_t wal;
        bool analyzed;
        std::vector<std::string> issues;
    };
    const std::string analyze =
        "ANALYZE has never run — the query planner has no statistics for any index";
    // Both limits are exclusive: 300 of 1000 pages and exactly 16,777,216 bytes raise nothing,
    // while one page or one byte more does. The text for 301 pages still says 30%, as the
    // percentage is shown without decimals. A page count of 0 must give no issue even with free
    // pages, since no share can be worked out.
    const Case cases[] = {
        {"all clear", 300, 1000, 16'777'216, true, {}},
        {"free list just over",
         301,
         1000,
         0,
         true,
         {"freelist is 30% of the file (301 of 1000 pages) — dead space is never reclaimed; "
          "consider VACUUM during maintenance"}},
        {"no pages", 5, 0, 0, true, {}},
        {"log just over",
         0,
         10,
         16'777'217,
         true,
         {"WAL has grown to 16.0 MB — checkpoints are falling behind"}},
        {"never analysed", 0, 10, 0, false, {analyze}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = sample();
        d.freelist_count = c.freelist;
        d.page_count = c.pages;
        d.wal_size_bytes = c.wal;
        d.has_analyze_stats = c.analyzed;
        auto report = build_diagnostics_report(d, {}, {}, false);
        // Matching from the pool block to the end of the report catches surplus issues as well as
        // missing ones. For a case without issues, the report has to stop right after the pool
        // block.
        std::string tail = pool_block();
        if (!c.issues.empty()) {
            tail += "\nPotential issues:\n";
            for (const auto& issue : c.issues) tail += "  - " + issue + "\n";
        }
        EXPECT_TRUE(report.ends_with(tail)) << report;
    }
}

TEST(DiagnosticsReport, PoolBlockBeforeAnyCheckout) {
    // Any test that used a pool earlier in the same process has already moved the counters, and
    // then the zero figures cannot be expected. The text is spelled out here instead of coming
    // from `pool_block()`, so that helper is not the only check on the format.
    if (checkout_stats().checkouts != 0) GTEST_SKIP() << "checkouts already ran in this process";
    auto report = build_diagnostics_report(sample(), {}, {}, false);
    EXPECT_NE(report.find("\n\nPool checkouts:\n  0 total, 0 slow (>= 100 ms), 0 failed\n"
                          "  wait max 0.00 ms, mean 0.000 ms\n"),
              std::string::npos);
}

class DiagnosticsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PoolOptions opts;
        opts.max_connections = 2;
        pool = make_pool(path(), opts);
        // A fatal failure in SetUp keeps the test body from running with an empty pool.
        ASSERT_TRUE(pool);
    }
    void TearDown() override {
        // The switch and the statistics outlive the fixture. Collection goes off first, so that
        // nothing is recorded after the reset.
        set_perf_enabled(false);
        reset_perf_stats();
    }
    [[nodiscard]] std::filesystem::path path() const { return dir.path() / "vellumora.db"; }

    // Members are destroyed in reverse order, so the pool goes before the folder that holds its
    // database.
    TempDir dir;
    DbPool pool;
};

TEST_F(DiagnosticsTest, CollectsTheConnectionFigures) {
    {
        // The inner scope returns the connection before the figures are collected.
        auto c = db_conn(pool);
        ASSERT_TRUE(c);
        ASSERT_TRUE(
            (*c)->exec("PRAGMA user_version = 57; CREATE TABLE t (a INTEGER, b TEXT);"
                       "CREATE INDEX t_a ON t(a); INSERT INTO t VALUES (1, 'x');"));
    }
    auto d = collect_diagnostics(pool, 123, 456);
    ASSERT_TRUE(d) << d.error().text();
    // The two file sizes are passed through as given; the arbitrary values 123 and 456 show that
    // they are not measured here.
    EXPECT_EQ(d->db_size_bytes, 123u);
    EXPECT_EQ(d->wal_size_bytes, 456u);
    EXPECT_EQ(d->journal_mode, "wal");
    EXPECT_EQ(d->page_size, 4096);
    // The schema page, the table and its index take at least one page each.
    EXPECT_GE(d->page_count, 3);
    EXPECT_EQ(d->freelist_count, 0);
    EXPECT_EQ(d->synchronous, 1);
    EXPECT_EQ(d->busy_timeout_ms, 5000);
    EXPECT_EQ(d->cache_size, -2000);
    EXPECT_EQ(d->wal_autocheckpoint, 1000);
    EXPECT_EQ(d->user_version, 57);
    EXPECT_TRUE(d->foreign_keys);
    EXPECT_FALSE(d->has_analyze_stats);

    {
        auto c = db_conn(pool);
        ASSERT_TRUE(c);
        // ANALYZE creates SQLite's statistics table, which turns the flag from false to true on
        // the next collection.
        ASSERT_TRUE((*c)->exec("ANALYZE"));
    }
    d = collect_diagnostics(pool, 0, 0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->has_analyze_stats);
    EXPECT_EQ(pool_state(pool).idle, 2u);  // the connection went back
}

TEST_F(DiagnosticsTest, CommandReportWithProfilingOffAndOn) {
    auto off = sqlite_diagnostics(pool, path());
    ASSERT_TRUE(off) << off.error().text();
    EXPECT_NE(
        off->find("  Journal mode:       wal\n  Synchronous:        1\n  Foreign keys:       on\n"),
        std::string::npos)
        << *off;
    // The disabled notice runs straight into the pool block, so there is no query table or
    // transaction section between them.
    EXPECT_NE(off->find("\nQuery stats: collection disabled — call sqlite_perf_enable(true) "
                        "first.\n\nPool checkouts:\n"),
              std::string::npos);
    EXPECT_EQ(off->find("Transactions:"), std::string::npos);
    EXPECT_NE(off->find(" pages x 4096 B)\n"), std::string::npos);

    // Switching on also empties the statistics, so what the next report lists comes from its own
    // statements.
    sqlite_perf_enable(true);
    auto on = sqlite_diagnostics(pool, path());
    ASSERT_TRUE(on) << on.error().text();
    // The report's own statements were recorded before the snapshot was taken.
    EXPECT_NE(on->find("  PRAGMA page_size\n"), std::string::npos) << *on;
    // The key holds '?' because quoted literals are replaced when statements are grouped.
    EXPECT_NE(on->find("  SELECT COUNT(*) FROM sqlite_master WHERE name = '?'\n"),
              std::string::npos);
    EXPECT_NE(on->find("\nTransactions:\n  committed 0 (0 IMMEDIATE), rolled back 0\n"),
              std::string::npos);

    // A path with no file gives sizes of 0.0 MB and not an error, while the other figures still
    // come from the pool's connections.
    auto missing = sqlite_diagnostics(pool, dir.path() / "elsewhere.db");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("  Size:        0.0 MB ("), std::string::npos);
    EXPECT_NE(missing->find("  WAL size:    0.0 MB\n"), std::string::npos);
}

TEST_F(DiagnosticsTest, SingleRowReaderErrors) {
    auto c = db_conn(pool);
    ASSERT_TRUE(c);
    auto none = read_pragma_i64(**c, "SELECT 1 WHERE 0");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "Query returned no rows");
    // The journal mode is text ("wal"), and reading it as an integer must fail instead of turning
    // into 0.
    auto text = read_pragma_i64(**c, "PRAGMA journal_mode");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text(), "Invalid column type Text at index: 0, name: journal_mode");
    auto bad = read_pragma_i64(**c, "SELECT nope FROM nowhere");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "no such table: nowhere");
}

TEST_F(DiagnosticsTest, CheckoutFailureFailsTheReport) {
    PoolOptions opts;
    opts.max_connections = 1;
    opts.checkout_timeout = 400ms;
    auto small = make_pool(dir.path() / "small.db", opts);
    ASSERT_TRUE(small);
    // Holding the only connection forces the report's own checkout to run into the 400 ms limit.
    auto held = db_conn(small);
    ASSERT_TRUE(held);
    auto r = sqlite_diagnostics(small, dir.path() / "small.db");
    ASSERT_FALSE(r);
    // Only the start is compared, because the milliseconds that follow vary from run to run.
    EXPECT_TRUE(r.error().text().starts_with(
        "failed to check out a database connection from the pool after "))
        << r.error().text();
}

}  // namespace
}  // namespace vellumora::db
