#pragma once
// The pool of connections to the main database and the timed checkout every operation uses.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace vellumora::db {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX.
inline constexpr int kOpenFlags = 0x8046;
// The log target of the database module.
inline constexpr const char* kLogTarget = "vellumora_lib::db";
// A checkout that waits this long or longer is slow.
inline constexpr std::chrono::milliseconds kSlowCheckout{100};
// At most one slow-checkout warning is written per this interval.
inline constexpr std::uint64_t kSlowWarningIntervalMs = 10'000;

struct PoolState {
    std::uint32_t connections = 0;
    std::uint32_t idle = 0;
};

struct CheckoutStatsSnapshot {
    std::uint64_t checkouts = 0, failed = 0, slow = 0, wait_max_us = 0, wait_total_us = 0;
};

class PoolImpl;

// A connection lent out by db_conn; it goes back to the pool when this handle is destroyed.
// Used by one thread at a time.
class PooledConnection {
  public:
    PooledConnection(std::shared_ptr<PoolImpl> pool, std::unique_ptr<Connection> conn,
                     std::chrono::steady_clock::time_point created = {}, std::uint32_t slot = 0);
    ~PooledConnection();
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;

    Connection& operator*() { return *conn; }
    Connection* operator->() { return conn.get(); }

  private:
    std::shared_ptr<PoolImpl> pool;
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point created;
    std::uint32_t slot = 0;  // where it goes back in the pool
};

// The clock a checkout measures its wait with (the waiting itself always uses the steady clock).
using CheckoutClock = std::function<std::chrono::steady_clock::time_point()>;

// Settings that tests shorten; the program uses the defaults.
struct PoolOptions {
    std::uint32_t max_connections = 8;
    std::chrono::milliseconds checkout_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    std::chrono::milliseconds upkeep_interval{30'000};
    // After a connection fails to open, the pool waits this long before the next attempt,
    // doubling with each further failure up to max_retry_delay.
    std::chrono::milliseconds retry_delay{250};
    std::chrono::milliseconds max_retry_delay{10'000};
    // Empty: std::chrono::steady_clock::now.
    CheckoutClock clock;
};

// A shared handle to one pool; copies are cheap and refer to the same pool, which closes its
// connections when the last copy goes (lent-out connections keep it alive).
class DbPool {
  public:
    DbPool() = default;
    // Opens the connections on the pool's three threads (each prepared by init_connection,
    // with kOpenFlags) and waits until all are open, at most the checkout timeout. Fails with
    // the pool error text ("timed out waiting for connection[: <last error>]"), or at once with
    // the open's own error (which carries kDiskFullCode) when a full disk lets none open.
    [[nodiscard]] static Result<DbPool> create(const std::filesystem::path& file,
                                               PoolOptions opts = {});
    [[nodiscard]] const std::filesystem::path& path() const;
    [[nodiscard]] explicit operator bool() const { return impl != nullptr; }
    [[nodiscard]] std::shared_ptr<PoolImpl> shared() const { return impl; }

    // Closes the pool for good (a restore is about to replace the database files): from now on
    // every checkout fails with `reason`; waits up to `wait` for lent connections to come back,
    // checkpoints the write-ahead log and closes every connection. When connections are still
    // lent at the deadline it fails and the pool serves again as before. Safe from any thread
    // that holds no connection of this pool.
    [[nodiscard]] Result<void> quiesce(
        std::string reason, std::chrono::milliseconds wait = std::chrono::seconds(30)) const;

  private:
    std::shared_ptr<PoolImpl> impl;
};

// The timed checkout of every database operation. While a connection is idle it takes no lock: a
// thread claims the connection it used last (or another idle one) from its slot, and only when
// none is idle does it wait under the pool's lock. Safe from any thread. Fails with
// "failed to check out a database connection from the pool after {} ms ({} connections, {}
// idle): {pool error}".
[[nodiscard]] Result<PooledConnection> db_conn(const DbPool& pool);
[[nodiscard]] PoolState pool_state(const DbPool& pool);
// The process-wide counters of every checkout, each the sum of per-thread shards read one by one.
[[nodiscard]] CheckoutStatsSnapshot checkout_stats();

// The last failure to open, prepare or validate a connection of this pool, if any.
[[nodiscard]] std::optional<std::string> pool_last_error(const DbPool& pool);
// How many connections this pool has opened over its life (replacements included).
[[nodiscard]] std::uint64_t pool_connections_opened(const DbPool& pool);

// Installs the profiling hook and runs the connection PRAGMAs (and foreign_keys=ON).
[[nodiscard]] Result<void> init_connection(Connection& c);

// The decision a finished checkout makes: whether it was slow and, when it is the one that
// should write the slow-checkout warning, the value to claim `last_slow_warning_ms` with.
// `last_warning_ms` is the current value of that stamp (0: never warned); `now_ms` the moment
// the checkout ended, in milliseconds since the process's reference point.
struct SlowCheckoutDecision {
    bool slow = false;
    std::optional<std::uint64_t> claim;
};
[[nodiscard]] SlowCheckoutDecision decide_slow_checkout(std::chrono::nanoseconds elapsed,
                                                        std::uint64_t last_warning_ms,
                                                        std::uint64_t now_ms);

}  // namespace vellumora::db
