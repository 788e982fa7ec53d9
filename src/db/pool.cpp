#include "db/pool.hpp"

#include "core/files.hpp"
#include "core/logging.hpp"
#include "db/perf.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

static_assert(vellumora::db::kOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace vellumora::db {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

constexpr std::uint32_t kPoolThreads = 3;
constexpr std::string_view kPoolTimeout = "timed out waiting for connection";

// The counters every checkout adds to, in shards on cache lines of their own: each thread adds to
// its own shard, so threads checking out side by side do not pass one line between them.
struct alignas(64) CheckoutShard {
    std::atomic<std::uint64_t> checkouts{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> slow{0};
    std::atomic<std::uint64_t> wait_total_us{0};
};
constexpr std::size_t kStatShards = 16;

// Process-wide; atomics with constant initialisation and nothing to destroy.
struct CheckoutStats {
    std::array<CheckoutShard, kStatShards> shards;
    alignas(64) std::atomic<std::uint64_t> wait_max_us{0};  // written only when it rises
    std::atomic<std::uint64_t> last_slow_warning_ms{0};
    std::atomic<std::uint32_t> next_shard{0};
};
CheckoutStats stats;

// This thread's shard, handed out in turn.
CheckoutShard& my_shard() {
    thread_local CheckoutShard& shard = stats.shards[stats.next_shard.fetch_add(1) % kStatShards];
    return shard;
}

// The reference point of last_slow_warning_ms.
TimePoint process_reference() {
    static const TimePoint reference = SteadyClock::now();
    return reference;
}

std::uint64_t saturating_us(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return 0;
    return static_cast<std::uint64_t>(d.count()) / 1000;
}

std::uint64_t whole_ms(std::chrono::nanoseconds d) {
    if (d.count() <= 0) return 0;
    return static_cast<std::uint64_t>(d.count()) / 1'000'000;
}

void raise_max(std::atomic<std::uint64_t>& max, std::uint64_t value) {
    std::uint64_t seen = max.load(std::memory_order_relaxed);
    while (value > seen && !max.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The slot a thread took its connection from last; where its next checkout looks first, so a
// thread that keeps to one connection keeps its memory in that core's cache. Only a hint: every
// claim is checked by the slot itself.
thread_local std::uint32_t preferred_slot = 0;

}  // namespace

class PoolImpl {
  public:
    // A connection lent out, with what goes back with it.
    struct Lent {
        std::unique_ptr<Connection> conn;
        TimePoint created;
        std::uint32_t slot = 0;
    };

    PoolImpl(std::filesystem::path f, PoolOptions o)
        : file(std::move(f)),
          opts(std::move(o)),
          slots(std::max<std::uint32_t>(opts.max_connections, 1)),
          home(slots.size(), false) {
        next_upkeep = SteadyClock::now() + opts.upkeep_interval;
    }

    ~PoolImpl() {
        {
            std::scoped_lock lock(mu);
            stopping = true;
        }
        work.notify_all();
        available.notify_all();
        for (auto& t : threads) t.join();
        for (auto& s : slots) delete s.idle.exchange(nullptr);
    }

    PoolImpl(const PoolImpl&) = delete;
    PoolImpl& operator=(const PoolImpl&) = delete;

    void start() {
        for (std::uint32_t i = 0; i < kPoolThreads; ++i) {
            threads.emplace_back([this, i] { run(i); });
        }
    }

    TimePoint now() const { return opts.clock ? opts.clock() : SteadyClock::now(); }

    // Waits until every connection is open; false (with the pool error) at the deadline.
    // Until every connection is open, or a full disk stops the first ones from opening (waiting
    // would not make room): then the open's own error, which says the disk is full.
    bool wait_until_full(TimePoint deadline, Error& error) {
        std::unique_lock lock(mu);
        bool full = available.wait_until(
            lock, deadline, [&] { return open >= opts.max_connections || disk_full.has_value(); });
        if (full && disk_full) {
            error = *disk_full;
            return false;
        }
        if (!full) error = Error(pool_error_locked());
        return full;
    }

    // An idle connection that passed validation, or nothing (with the pool error) when none
    // could be had before the deadline. While connections are idle it takes no lock: it claims
    // one from its slot. Only an empty pool waits, under the lock, for a return or an opening.
    std::optional<Lent> take(std::chrono::milliseconds timeout, std::string& error) {
        std::optional<TimePoint> deadline;  // read from the clock only when the pool is empty
        for (;;) {
            std::optional<Lent> lent;
            if (!is_closed.load(std::memory_order_acquire)) lent = claim_idle();
            if (!lent) {
                if (!deadline) deadline = SteadyClock::now() + timeout;
                std::unique_lock lock(mu);
                waiting.fetch_add(1);
                for (;;) {
                    if (closed_reason) {
                        error = *closed_reason;
                        break;
                    }
                    if ((lent = claim_idle())) break;
                    if (SteadyClock::now() >= *deadline) {
                        error = pool_error_locked();
                        break;
                    }
                    // A connection given back, newly opened, or the deadline.
                    available.wait_until(lock, *deadline);
                }
                waiting.fetch_sub(1);
                if (!lent) return std::nullopt;
            }
            auto valid = lent->conn->exec("");
            if (valid) return lent;
            std::string failure = valid.error().text();
            lent->conn.reset();
            std::scoped_lock lock(mu);
            release_slot_locked(lent->slot);
            last_error = std::move(failure);
            work.notify_one();
        }
    }

    void give_back(std::unique_ptr<Connection> conn, TimePoint created, std::uint32_t slot) {
        auto t = SteadyClock::now();
        // A borrower that left a transaction open would hand it to the next one, whose writes
        // would then sit in a transaction nobody commits: roll it back here.
        if (conn && conn->in_transaction()) {
            logging::warn(kLogTarget,
                          "a database connection came back inside a transaction; rolled back");
            (void)conn->exec("ROLLBACK");
        }
        if (closed()) {
            conn.reset();
            std::scoped_lock lock(mu);
            release_slot_locked(slot);
            available.notify_all();  // a quiesce waits for this
            return;
        }
        if (t - created >= opts.max_lifetime) {
            conn.reset();
            std::scoped_lock lock(mu);
            release_slot_locked(slot);
            work.notify_one();
            return;
        }
        Slot& s = slots[slot];
        s.created = created;
        s.idle_since = t;
        // Sequentially consistent with the waiters' count: either a waiter that counted itself
        // finds this connection when it looks, or this return sees it counted and wakes it.
        s.idle.store(conn.release());
        if (waiting.load() > 0) {
            std::scoped_lock lock(mu);
            available.notify_all();
        }
    }

    PoolState state() {
        std::scoped_lock lock(mu);
        return PoolState{open, idle_count_locked()};
    }

    std::optional<std::string> last_error_copy() {
        std::scoped_lock lock(mu);
        return last_error;
    }

    // Read without the lock while the pool serves: every checkout and return asks, and with
    // eight threads the lock itself becomes the wait. A return that misses a quiesce starting
    // goes to its slot, where the quiesce collects it.
    std::optional<std::string> closed() {
        if (!is_closed.load(std::memory_order_acquire)) return std::nullopt;
        std::scoped_lock lock(mu);
        return closed_reason;
    }

    Result<void> quiesce(std::string reason, std::chrono::milliseconds wait) {
        std::vector<std::unique_ptr<Connection>> closing;
        {
            std::unique_lock lock(mu);
            closed_reason = std::move(reason);
            is_closed.store(true, std::memory_order_release);
            available.notify_all();  // waiting checkouts give up now
            waiting.fetch_add(1);
            const bool drained = available.wait_for(
                lock, wait, [&] { return opening == 0 && idle_count_locked() == open; });
            waiting.fetch_sub(1);
            if (!drained) {
                const auto lent = open - idle_count_locked();
                closed_reason.reset();
                is_closed.store(false, std::memory_order_release);
                work.notify_all();
                return fail(
                    fmt::format("timed out waiting for {} database connection(s) in use", lent));
            }
            for (std::uint32_t i = 0; i < slots.size(); ++i) {
                if (Connection* c = slots[i].idle.exchange(nullptr)) closing.emplace_back(c);
                home[i] = false;
            }
            open = 0;
        }
        if (!closing.empty()) (void)closing.front()->exec("PRAGMA wal_checkpoint(TRUNCATE);");
        closing.clear();
        return {};
    }

    std::uint64_t opened_count() {
        std::scoped_lock lock(mu);
        return opened_total;
    }

    const std::filesystem::path file;
    const PoolOptions opts;

  private:
    // One idle place per open connection: a connection opened into a slot always comes back to
    // it, so a return never competes for its place, and a checkout claims a connection by
    // emptying its slot. Each on a cache line of its own, so threads that keep to their own
    // connections share no line. `created` and `idle_since` belong to whoever holds the
    // connection: the return writes them before it publishes `idle`, a claim reads them after.
    struct alignas(64) Slot {
        std::atomic<Connection*> idle{nullptr};
        TimePoint created{};
        TimePoint idle_since{};
    };

    std::optional<Lent> claim_idle() {
        const auto n = static_cast<std::uint32_t>(slots.size());
        const std::uint32_t first = preferred_slot < n ? preferred_slot : 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t i = first + k < n ? first + k : first + k - n;
            Slot& s = slots[i];
            // Sequentially consistent: see give_back.
            if (s.idle.load() == nullptr) continue;
            if (Connection* c = s.idle.exchange(nullptr)) {
                preferred_slot = i;
                return Lent{std::unique_ptr<Connection>(c), s.created, i};
            }
        }
        return std::nullopt;
    }

    std::uint32_t idle_count_locked() const {
        std::uint32_t n = 0;
        for (const auto& s : slots) n += s.idle.load() != nullptr ? 1 : 0;
        return n;
    }

    // A connection closed for good: its slot can take a new one.
    void release_slot_locked(std::uint32_t slot) {
        home[slot] = false;
        --open;
    }

    std::string pool_error_locked() const {
        std::string text(kPoolTimeout);
        if (last_error) text += ": " + *last_error;
        return text;
    }

    Result<std::unique_ptr<Connection>> open_one() const {
        auto conn = TRY(Connection::open(file.string(), kOpenFlags));
        TRY(init_connection(*conn));
        return conn;
    }

    std::chrono::milliseconds retry_delay_locked() const {
        auto delay = opts.retry_delay;
        for (std::uint32_t k = 1; k < failures_in_row && delay < opts.max_retry_delay; ++k) {
            delay *= 2;
        }
        return std::min(delay, opts.max_retry_delay);
    }

    // Closes idle connections past their idle timeout or lifetime. Called with the lock held;
    // the connections are closed after it is released. The others are claimed only for the
    // look and put back, and checkouts that came to wait meanwhile are woken.
    std::vector<std::unique_ptr<Connection>> collect_expired_locked(TimePoint t) {
        std::vector<std::unique_ptr<Connection>> expired;
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            Slot& s = slots[i];
            Connection* c = s.idle.exchange(nullptr, std::memory_order_acquire);
            if (c == nullptr) continue;
            if (t - s.idle_since < opts.idle_timeout && t - s.created < opts.max_lifetime) {
                s.idle.store(c);
                continue;
            }
            expired.emplace_back(c);
            release_slot_locked(i);
        }
        if (waiting.load() > 0) available.notify_all();
        return expired;
    }

    // Whether a pool thread should open one more connection now. While none is open, only one
    // is opened at a time: on a new file the first connection switches the journal to
    // write-ahead logging, and connections racing to do that fail with "database is locked".
    bool may_open_locked(TimePoint t) const {
        if (closed_reason) return false;
        if (open + opening >= opts.max_connections || t < next_attempt) return false;
        return open > 0 || opening == 0;
    }

    void run(std::uint32_t index) {
        std::string name = "db-pool-" + std::to_string(index);
        pthread_setname_np(pthread_self(), name.c_str());

        std::unique_lock lock(mu);
        while (!stopping) {
            auto t = SteadyClock::now();
            if (t >= next_upkeep) {
                next_upkeep = t + opts.upkeep_interval;
                auto expired = collect_expired_locked(t);
                if (!expired.empty()) {
                    lock.unlock();
                    expired.clear();
                    lock.lock();
                    work.notify_all();
                }
                continue;
            }
            if (may_open_locked(t)) {
                ++opening;
                lock.unlock();
                auto conn = open_one();
                auto done = SteadyClock::now();
                lock.lock();
                --opening;
                if (conn) {
                    if (stopping) {
                        lock.unlock();
                        conn->reset();
                        lock.lock();
                        break;
                    }
                    const auto free_slot = static_cast<std::uint32_t>(
                        std::find(home.begin(), home.end(), false) - home.begin());
                    home[free_slot] = true;
                    Slot& s = slots[free_slot];
                    s.created = done;
                    s.idle_since = done;
                    s.idle.store(conn->release());
                    ++open;
                    ++opened_total;
                    failures_in_row = 0;
                    available.notify_all();
                    work.notify_all();
                } else {
                    std::string text = conn.error().text();
                    last_error = text;
                    if (is_disk_full(conn.error()) && open == 0) {
                        disk_full = conn.error();
                        available.notify_all();
                    }
                    failures_in_row = std::min<std::uint32_t>(failures_in_row + 1, 64);
                    next_attempt = done + retry_delay_locked();
                    lock.unlock();
                    logging::error(kLogTarget,
                                   fmt::format("failed to open a database connection: {}", text));
                    lock.lock();
                }
                continue;
            }
            auto wake = next_upkeep;
            if (open + opening < opts.max_connections && t < next_attempt) {
                wake = std::min(wake, next_attempt);
            }
            work.wait_until(lock, wake);
        }
    }

    std::mutex mu;
    std::condition_variable available;      // checkouts, creation and a quiesce wait here
    std::condition_variable work;           // the pool threads wait here
    std::vector<Slot> slots;                // fixed size: max_connections
    std::vector<bool> home;                 // the slot is an open connection's; guarded by mu
    std::atomic<std::uint32_t> waiting{0};  // threads waiting on `available`
    std::uint32_t open = 0;                 // connections open, idle or lent out
    std::uint32_t opening = 0;              // opens in progress
    bool stopping = false;
    std::optional<std::string> last_error;
    std::optional<Error> disk_full;            // no connection could open for a full disk
    std::optional<std::string> closed_reason;  // set by quiesce: every checkout fails with it
    std::atomic<bool> is_closed{false};        // closed_reason is set; written under mu
    std::uint64_t opened_total = 0;
    std::uint32_t failures_in_row = 0;
    TimePoint next_attempt{};
    TimePoint next_upkeep{};
    std::vector<std::thread> threads;
};

// ---- PooledConnection

PooledConnection::PooledConnection(std::shared_ptr<PoolImpl> p, std::unique_ptr<Connection> c,
                                   std::chrono::steady_clock::time_point t, std::uint32_t s)
    : pool(std::move(p)), conn(std::move(c)), created(t), slot(s) {}

PooledConnection::~PooledConnection() {
    if (pool && conn) pool->give_back(std::move(conn), created, slot);
}

PooledConnection::PooledConnection(PooledConnection&& o) noexcept
    : pool(std::move(o.pool)), conn(std::move(o.conn)), created(o.created), slot(o.slot) {}

// ---- DbPool

Result<DbPool> DbPool::create(const std::filesystem::path& file, PoolOptions opts) {
    auto timeout = opts.checkout_timeout;
    auto deadline = SteadyClock::now() + timeout;
    auto impl = std::make_shared<PoolImpl>(file, std::move(opts));
    impl->start();
    Error error;
    if (!impl->wait_until_full(deadline, error)) return fail(std::move(error));
    DbPool pool;
    pool.impl = std::move(impl);
    return pool;
}

Result<void> DbPool::quiesce(std::string reason, std::chrono::milliseconds wait) const {
    if (!impl) return {};
    return impl->quiesce(std::move(reason), wait);
}

const std::filesystem::path& DbPool::path() const {
    static const std::filesystem::path kNone;
    return impl ? impl->file : kNone;
}

// ---- checkout

SlowCheckoutDecision decide_slow_checkout(std::chrono::nanoseconds elapsed,
                                          std::uint64_t last_warning_ms, std::uint64_t now_ms) {
    SlowCheckoutDecision d;
    d.slow = elapsed >= kSlowCheckout;
    if (!d.slow) return d;
    if (last_warning_ms == 0) {
        d.claim = now_ms == 0 ? 1 : now_ms;
        return d;
    }
    std::uint64_t since = now_ms > last_warning_ms ? now_ms - last_warning_ms : 0;
    if (since >= kSlowWarningIntervalMs) d.claim = now_ms;
    return d;
}

Result<PooledConnection> db_conn(const DbPool& pool) {
    auto impl = pool.shared();
    if (!impl) return fail("the database pool is not open");
    if (auto reason = impl->closed()) return fail(std::move(*reason));

    const TimePoint t0 = impl->now();
    std::string pool_error;
    auto entry = impl->take(impl->opts.checkout_timeout, pool_error);
    const TimePoint t1 = impl->now();
    const auto elapsed = std::max(t1 - t0, SteadyClock::duration::zero());
    const std::uint64_t us = saturating_us(elapsed);

    CheckoutShard& shard = my_shard();
    shard.checkouts.fetch_add(1, std::memory_order_relaxed);
    shard.wait_total_us.fetch_add(us, std::memory_order_relaxed);
    raise_max(stats.wait_max_us, us);
    const bool slow = elapsed >= kSlowCheckout;
    if (slow) shard.slow.fetch_add(1, std::memory_order_relaxed);

    if (!entry) {
        shard.failed.fetch_add(1, std::memory_order_relaxed);
        if (auto reason = impl->closed()) return fail(std::move(*reason));
        PoolState s = impl->state();
        std::uint64_t ms = whole_ms(elapsed);
        logging::error(
            kLogTarget,
            fmt::format("db checkout failed after {} ms (pool: {} connections, {} idle): {}", ms,
                        s.connections, s.idle, pool_error));
        return fail(
            fmt::format("failed to check out a database connection from the pool after {} ms ({} "
                        "connections, {} idle): {}",
                        ms, s.connections, s.idle, pool_error));
    }

    if (slow) {
        std::uint64_t now_ms = whole_ms(t1 - process_reference());
        std::uint64_t last = stats.last_slow_warning_ms.load(std::memory_order_relaxed);
        auto decision = decide_slow_checkout(elapsed, last, now_ms);
        if (decision.claim && stats.last_slow_warning_ms.compare_exchange_strong(
                                  last, *decision.claim, std::memory_order_relaxed)) {
            PoolState s = impl->state();
            auto c = checkout_stats();
            logging::warn(kLogTarget,
                          fmt::format("db checkout queued for {} ms (pool: {} connections, {} "
                                      "idle; {} slow of {} checkouts so far, worst {} ms)",
                                      whole_ms(elapsed), s.connections, s.idle, c.slow, c.checkouts,
                                      c.wait_max_us / 1000));
        }
    }
    return PooledConnection(std::move(impl), std::move(entry->conn), entry->created, entry->slot);
}

PoolState pool_state(const DbPool& pool) {
    auto impl = pool.shared();
    return impl ? impl->state() : PoolState{};
}

CheckoutStatsSnapshot checkout_stats() {
    CheckoutStatsSnapshot s;
    for (const auto& shard : stats.shards) {
        s.checkouts += shard.checkouts.load(std::memory_order_relaxed);
        s.failed += shard.failed.load(std::memory_order_relaxed);
        s.slow += shard.slow.load(std::memory_order_relaxed);
        s.wait_total_us += shard.wait_total_us.load(std::memory_order_relaxed);
    }
    s.wait_max_us = stats.wait_max_us.load(std::memory_order_relaxed);
    return s;
}

std::optional<std::string> pool_last_error(const DbPool& pool) {
    auto impl = pool.shared();
    return impl ? impl->last_error_copy() : std::nullopt;
}

std::uint64_t pool_connections_opened(const DbPool& pool) {
    auto impl = pool.shared();
    return impl ? impl->opened_count() : 0;
}

Result<void> init_connection(Connection& c) {
    install_profile_hook(c);
    // Plans that do not depend on the values bound: otherwise a statement with a LIKE on a bound
    // pattern is planned afresh each time it is bound, which costs more than running it (global
    // search binds six of them per keystroke).
    sqlite3_db_config(c.handle(), SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    // foreign_keys: the schema's ON DELETE actions depend on it and Debian's build leaves it off.
    return c.exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA busy_timeout=5000; "
        "PRAGMA mmap_size=134217728; PRAGMA foreign_keys=ON");
}

}  // namespace vellumora::db
