// The connection pool on real database files: connection set-up, the timed checkout, its
// counters and log lines, replacement of broken and expired connections.

#include "db/pool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/logging.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::db {
namespace {

using namespace std::chrono_literals;
using vellumora::testing::read_file;
using vellumora::testing::TempDir;
using vellumora::testing::wait_until;

// A checkout clock the test moves by hand. Each reading returns base + offset and then adds
// `step` to the offset, so one checkout (two readings) can be made to last `step`.
struct FakeClock {
    std::chrono::steady_clock::time_point base;
    std::atomic<std::int64_t> offset_ns{0};
    std::atomic<std::int64_t> step_ns{0};
    std::atomic<int> readings{0};

    FakeClock() {
        // Each clock starts a day after the previous one, so a warning stamped by an earlier
        // test of this process is always more than 10 s in the past.
        static std::atomic<int> epochs{0};
        base = std::chrono::steady_clock::now() + std::chrono::hours(24) * ++epochs;
    }
    std::chrono::steady_clock::time_point read() {
        readings.fetch_add(1);
        return base + std::chrono::nanoseconds(offset_ns.fetch_add(step_ns.load()));
    }
    void set(std::chrono::nanoseconds offset, std::chrono::nanoseconds step) {
        offset_ns.store(offset.count());
        step_ns.store(step.count());
    }
};

CheckoutStatsSnapshot delta(const CheckoutStatsSnapshot& before) {
    auto now = checkout_stats();
    return {now.checkouts - before.checkouts, now.failed - before.failed, now.slow - before.slow,
            now.wait_max_us, now.wait_total_us - before.wait_total_us};
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) out.push_back(line);
    }
    return out;
}

class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logging::init_logging(
            logging::LogConfig{.to_stdout = false, .to_stderr = false, .dir = dir.path() / "logs"});
    }
    void TearDown() override {
        logging::init_logging(logging::LogConfig{.to_stdout = false, .to_stderr = true, .dir = {}});
    }

    [[nodiscard]] std::filesystem::path db_path() const { return dir.path() / "vellumora.db"; }
    [[nodiscard]] std::string log_text() const {
        return read_file(dir.path() / "logs" / "vellumora.log");
    }

    DbPool make_pool(PoolOptions opts = {}) {
        auto pool = DbPool::create(db_path(), std::move(opts));
        EXPECT_TRUE(pool) << pool.error().text();
        return pool ? std::move(*pool) : DbPool{};
    }

    static PoolOptions with_clock(std::uint32_t size, const std::shared_ptr<FakeClock>& clock) {
        PoolOptions opts;
        opts.max_connections = size;
        opts.clock = [clock] { return clock->read(); };
        return opts;
    }

    TempDir dir;
};

TEST_F(PoolTest, CreationOpensEveryConnectionPrepared) {
    // A new file: the connections must not trip over each other switching it to WAL.
    auto pool = make_pool();
    EXPECT_EQ(pool_state(pool).connections, 8u);
    EXPECT_EQ(pool_state(pool).idle, 8u);
    EXPECT_EQ(pool_connections_opened(pool), 8u);
    EXPECT_EQ(pool_last_error(pool), std::nullopt);
    EXPECT_EQ(log_text(), "");
    EXPECT_EQ(pool.path(), db_path());

    auto conn = db_conn(pool);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(pool_state(pool).idle, 7u);
    auto text = [&](const char* sql) { return *(*conn)->query_scalar<std::string>(sql); };
    auto number = [&](const char* sql) { return *(*conn)->query_scalar<std::int64_t>(sql); };
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(number("PRAGMA synchronous"), 1);
    EXPECT_EQ(number("PRAGMA busy_timeout"), 5000);
    EXPECT_EQ(number("PRAGMA mmap_size"), 134217728);
    EXPECT_EQ(number("PRAGMA foreign_keys"), 1);
}

TEST_F(PoolTest, ForeignKeyCascadesWorkOnPooledConnections) {
    auto pool = make_pool();
    auto conn = db_conn(pool);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(
        (*conn)->exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE child (id INTEGER PRIMARY KEY,"
                      "  parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE);"
                      "CREATE TABLE note (id INTEGER PRIMARY KEY,"
                      "  parent_id INTEGER REFERENCES parent(id) ON DELETE SET NULL);"
                      "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (10, 1);"
                      "INSERT INTO note VALUES (20, 1); DELETE FROM parent WHERE id = 1;"));
    EXPECT_EQ(*(*conn)->query_scalar<std::int64_t>("SELECT count(*) FROM child"), 0);
    EXPECT_EQ(*(*conn)->query_scalar<bool>("SELECT parent_id IS NULL FROM note"), true);
    auto orphan = (*conn)->execute("INSERT INTO child VALUES (11, 99)");
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error().text(), "FOREIGN KEY constraint failed");
}

TEST_F(PoolTest, ATransactionLeftOpenIsRolledBackWhenTheConnectionComesBack) {
    PoolOptions opts;
    opts.max_connections = 1;  // the next checkout gets the same connection
    auto pool = make_pool(opts);
    {
        auto conn = db_conn(pool);
        ASSERT_TRUE(conn);
        ASSERT_TRUE((*conn)->exec("CREATE TABLE t (v INTEGER)"));
        ASSERT_TRUE((*conn)->exec("BEGIN; INSERT INTO t VALUES (1);"));
    }
    auto conn = db_conn(pool);
    ASSERT_TRUE(conn);
    EXPECT_FALSE((*conn)->in_transaction());
    EXPECT_EQ(*(*conn)->query_scalar<std::int64_t>("SELECT count(*) FROM t"), 0);
    // A later write is committed on its own, not swallowed by the abandoned transaction.
    ASSERT_TRUE((*conn)->execute("INSERT INTO t VALUES (2)"));
    auto other = Connection::open(db_path().string(), kOpenFlags);
    ASSERT_TRUE(other);
    EXPECT_EQ(*(*other)->query_scalar<std::int64_t>("SELECT count(*) FROM t"), 1);
    EXPECT_NE(
        log_text().find("[WARN] a database connection came back inside a transaction; rolled back"),
        std::string::npos);
}

TEST_F(PoolTest, CheckoutTimesOutWithCountersAndErrorLine) {
    PoolOptions opts;
    opts.max_connections = 1;
    opts.checkout_timeout = 400ms;  // also bounds the creation, which must succeed
    // The file is made and switched to WAL by an earlier pool, so that on a loaded machine the
    // short limit has only an opening to bound.
    make_pool();
    auto pool = make_pool(opts);
    auto held = db_conn(pool);
    ASSERT_TRUE(held);

    auto before = checkout_stats();
    auto second = db_conn(pool);
    ASSERT_FALSE(second);
    const std::string text = second.error().text();
    const std::string head = "failed to check out a database connection from the pool after ";
    const std::string tail = " ms (1 connections, 0 idle): timed out waiting for connection";
    ASSERT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
    const std::string waited = text.substr(head.size(), text.size() - head.size() - tail.size());
    ASSERT_FALSE(waited.empty());
    ASSERT_EQ(waited.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_GE(std::stoi(waited), 400);

    auto d = delta(before);
    EXPECT_EQ(d.checkouts, 1u);
    EXPECT_EQ(d.failed, 1u);
    EXPECT_EQ(d.slow, 1u);
    EXPECT_GE(d.wait_total_us, 400'000u);
    EXPECT_GE(d.wait_max_us, d.wait_total_us);

    auto log = log_text();
    auto errors = lines_with(log, "[vellumora_lib::db][ERROR] db checkout failed after ");
    ASSERT_EQ(errors.size(), 1u) << log;
    EXPECT_NE(errors[0].find(fmt::format(
                  "db checkout failed after {} ms (pool: 1 connections, 0 idle): timed out "
                  "waiting for connection",
                  waited)),
              std::string::npos);
    EXPECT_TRUE(lines_with(log, "db checkout queued").empty());

    // The pool keeps working once the connection is back.
    held = fail("released");
    EXPECT_TRUE(db_conn(pool));
}

TEST_F(PoolTest, CreationOnUnopenablePathFailsWithTheOpenFailure) {
    PoolOptions opts;
    opts.checkout_timeout = 300ms;
    opts.retry_delay = 20ms;
    auto pool = DbPool::create(dir.path() / "no-such-folder" / "vellumora.db", opts);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().text(),
              "timed out waiting for connection: unable to open database file");
    EXPECT_FALSE(lines_with(log_text(), "[vellumora_lib::db][ERROR]").empty());
}

TEST_F(PoolTest, BrokenIdleConnectionIsReplacedAtCheckout) {
    PoolOptions opts;
    opts.max_connections = 1;
    opts.checkout_timeout = 5s;
    auto pool = make_pool(opts);
    std::optional<Statement> keeps_handle_alive;
    {
        auto conn = db_conn(pool);
        ASSERT_TRUE(conn);
        // Closing the handle under the connection leaves it unusable; the outstanding statement
        // keeps SQLite from freeing it until the pool has dealt with it.
        keeps_handle_alive = std::move(*(*conn)->prepare("SELECT 1"));
        ASSERT_EQ(sqlite3_close_v2((*conn)->handle()), SQLITE_OK);
    }
    EXPECT_EQ(pool_last_error(pool), std::nullopt);

    auto conn = db_conn(pool);
    ASSERT_TRUE(conn) << conn.error().text();
    EXPECT_EQ(*(*conn)->query_scalar<std::int64_t>("SELECT 41 + 1"), 42);
    EXPECT_EQ(pool_connections_opened(pool), 2u);
    EXPECT_EQ(pool_last_error(pool), "bad parameter or other API misuse");
}

TEST_F(PoolTest, UpkeepReplacesIdleAndExpiredConnections) {
    struct Case {
        const char* name;
        std::chrono::milliseconds idle_timeout;
        std::chrono::milliseconds max_lifetime;
        std::chrono::milliseconds upkeep;
    };
    for (const auto& c : {Case{"idle timeout", 200ms, 1h, 10ms}, Case{"lifetime", 1h, 0ms, 1h}}) {
        SCOPED_TRACE(c.name);
        PoolOptions opts;
        opts.max_connections = 2;
        opts.idle_timeout = c.idle_timeout;
        opts.max_lifetime = c.max_lifetime;
        opts.upkeep_interval = c.upkeep;
        auto pool = make_pool(opts);
        // An expired connection is closed when it comes back, not while it is lent out.
        { ASSERT_TRUE(db_conn(pool)); }
        EXPECT_TRUE(wait_until([&] {
            auto s = pool_state(pool);
            return pool_connections_opened(pool) >= 3 && s.connections == 2 && s.idle == 2;
        }));
    }
}

TEST_F(PoolTest, SlowDecisionBoundaries) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::uint64_t last;
        std::uint64_t now;
        bool slow;
        std::optional<std::uint64_t> claim;
    };
    const Case cases[] = {
        {99ms, 0, 5000, false, std::nullopt},
        {99'999'999ns, 0, 5000, false, std::nullopt},
        {100ms, 0, 5000, true, 5000},  // the first slow checkout always warns
        {100ms, 0, 0, true, 1},        // 0 means "never", so the stamp becomes 1
        {2s, 20'000, 29'999, true, std::nullopt},
        {2s, 20'000, 30'000, true, 30'000},
        {2s, 20'000, 10'000, true, std::nullopt},  // a stamp ahead of now counts as 0 ms ago
        {30s, 20'000, 20'000, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.elapsed.count() << "ns last " << c.last << " now " << c.now);
        auto d = decide_slow_checkout(c.elapsed, c.last, c.now);
        EXPECT_EQ(d.slow, c.slow);
        EXPECT_EQ(d.claim, c.claim);
    }
}

TEST_F(PoolTest, QueuedCheckoutIsCountedAndWarned) {
    auto clock = std::make_shared<FakeClock>();
    auto pool = make_pool(with_clock(1, clock));
    auto held = db_conn(pool);
    ASSERT_TRUE(held);
    auto before = checkout_stats();

    std::optional<Result<PooledConnection>> waited;
    std::thread waiter([&] { waited.emplace(db_conn(pool)); });
    ASSERT_TRUE(wait_until([&] { return clock->readings.load() >= 3; }));
    clock->set(150ms, 0ns);
    held = fail("released");
    waiter.join();
    ASSERT_TRUE(waited && *waited);

    auto d = delta(before);
    EXPECT_EQ(d.checkouts, 1u);
    EXPECT_EQ(d.slow, 1u);
    EXPECT_EQ(d.failed, 0u);
    EXPECT_EQ(d.wait_total_us, 150'000u);
    auto stats = checkout_stats();
    auto warnings = lines_with(log_text(), "[vellumora_lib::db][WARN] ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].ends_with(fmt::format(
        "db checkout queued for 150 ms (pool: 1 connections, 0 idle; {} slow of {} checkouts so "
        "far, worst {} ms)",
        stats.slow, stats.checkouts, stats.wait_max_us / 1000)))
        << warnings[0];
}

TEST_F(PoolTest, SlowWarningAtMostOncePerTenSeconds) {
    auto clock = std::make_shared<FakeClock>();
    auto pool = make_pool(with_clock(1, clock));
    auto checkout_ending_at = [&](std::chrono::milliseconds end) {
        clock->set(end - 150ms, 150ms);
        auto c = db_conn(pool);
        ASSERT_TRUE(c);
    };
    auto warnings = [&] { return lines_with(log_text(), "db checkout queued for 150 ms").size(); };

    checkout_ending_at(150ms);
    EXPECT_EQ(warnings(), 1u);
    checkout_ending_at(150ms + 9'999ms);
    EXPECT_EQ(warnings(), 1u);
    checkout_ending_at(150ms + 10'000ms);
    EXPECT_EQ(warnings(), 2u);

    // A wait of less than a microsecond adds nothing to the total but still counts.
    auto before = checkout_stats();
    clock->set(20s, 999ns);
    ASSERT_TRUE(db_conn(pool));
    auto d = delta(before);
    EXPECT_EQ(d.checkouts, 1u);
    EXPECT_EQ(d.wait_total_us, 0u);
    EXPECT_EQ(d.slow, 0u);
}

TEST_F(PoolTest, ConcurrentSlowCheckoutsWriteOneWarning) {
    // Every thread's checkout starts at the same instant and ends 150 ms later.
    auto base = FakeClock().base;
    PoolOptions opts;
    opts.clock = [base] {
        thread_local int readings = 0;
        return base + (readings++ % 2 == 0 ? 0ms : 150ms);
    };
    auto pool = make_pool(opts);
    auto before = checkout_stats();
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < 8) std::this_thread::yield();
            auto c = db_conn(pool);
            EXPECT_TRUE(c);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(delta(before).slow, 8u);
    EXPECT_EQ(lines_with(log_text(), "db checkout queued for 150 ms").size(), 1u);
}

TEST_F(PoolTest, ManyThreadsShareTheConnections) {
    auto pool = make_pool();
    {
        auto c = db_conn(pool);
        ASSERT_TRUE(c);
        ASSERT_TRUE((*c)->exec("CREATE TABLE hits (thread INTEGER, n INTEGER)"));
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 25; ++n) {
                auto c = db_conn(pool);
                if (!c || !(*c)->execute("INSERT INTO hits VALUES (?1, ?2)", t, n)) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    auto c = db_conn(pool);
    ASSERT_TRUE(c);
    EXPECT_EQ(*(*c)->query_scalar<std::int64_t>("SELECT count(*) FROM hits"), 16 * 25);
    EXPECT_EQ(pool_state(pool).connections, 8u);
}

// Checkouts without the pool's lock: whatever the interleaving of checkouts, returns, the upkeep
// closing idle connections, connections coming back past their lifetime and a quiesce, no
// connection is ever lent to two borrowers at once, and none is lost.
TEST_F(PoolTest, NoConnectionIsLentTwiceUnderContention) {
    PoolOptions opts;
    opts.max_connections = 4;
    opts.idle_timeout = 2ms;
    opts.max_lifetime = 40ms;
    opts.upkeep_interval = 1ms;
    auto pool = make_pool(opts);
    std::mutex lent_lock;
    std::set<Connection*> lent;
    std::atomic<int> doubled{0}, failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&] {
            while (!stop) {
                auto c = db_conn(pool);
                if (!c) {
                    failures.fetch_add(1);
                    continue;
                }
                Connection* raw = &**c;
                {
                    std::scoped_lock g(lent_lock);
                    if (!lent.insert(raw).second) doubled.fetch_add(1);
                }
                if (!(*c)->query_scalar<std::int64_t>("SELECT 1")) failures.fetch_add(1);
                std::scoped_lock g(lent_lock);
                lent.erase(raw);
            }
        });
    }
    std::this_thread::sleep_for(150ms);
    // A quiesce while the threads keep asking: it may time out or succeed; either way the pool
    // keeps its count of connections.
    (void)pool.quiesce("closing for the test", 5s);
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(doubled.load(), 0);
    const auto s = pool_state(pool);
    EXPECT_LE(s.connections, 4u);
    EXPECT_EQ(s.idle, s.connections);  // every connection lent came back
}

TEST_F(PoolTest, PoolLivesWhileAConnectionIsLentOut) {
    std::optional<PooledConnection> kept;
    {
        auto pool = make_pool();
        auto c = db_conn(pool);
        ASSERT_TRUE(c);
        kept.emplace(std::move(*c));
    }
    EXPECT_EQ(*(*kept)->query_scalar<std::int64_t>("SELECT 7"), 7);
    kept.reset();  // the last reference: closes the pool
}

}  // namespace
}  // namespace vellumora::db
