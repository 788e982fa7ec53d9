// Cost of the path every database operation takes: a timed checkout from the pool plus a
// one-row primary-key SELECT, uncontended and with eight threads sharing the eight connections,
// and how the second scales against the first, beside how bare SQLite scales: the same read by
// sqlite3_step on a connection of each thread's own, no pool (counter floor_share: our scaling
// over the floor's).

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "db/pool.hpp"

namespace {

using namespace vellumora;

constexpr int kRows = 1000;

// One database file with a small table, shared by every benchmark thread and removed at exit.
struct Fixture {
    std::filesystem::path dir;
    db::DbPool pool;

    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vellumora-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        auto path = dir / "vellumora.db";
        auto p = db::DbPool::create(path);
        if (!p) {
            std::fprintf(stderr, "pool: %s\n", p.error().text().c_str());
            std::abort();
        }
        pool = std::move(*p);
        auto c = db::db_conn(pool);
        if (!c || !(*c)->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)"))
            std::abort();
        auto tx = db::Transaction::begin(**c);
        if (!tx) std::abort();
        for (int i = 0; i < kRows; ++i) {
            if (!(*c)->execute("INSERT INTO t (id, v) VALUES (?1, ?2)", i,
                               "value " + std::to_string(i))) {
                std::abort();
            }
        }
        if (!tx->commit()) std::abort();
    }

    ~Fixture() {
        pool = db::DbPool{};
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_CheckoutAndSelectByKey(benchmark::State& st) {
    auto& f = fixture();
    std::int64_t id = st.thread_index();
    for (auto _ : st) {
        auto c = db::db_conn(f.pool);
        if (!c) {
            st.SkipWithError(c.error().text().c_str());
            break;
        }
        auto v = (*c)->query_scalar<std::string>("SELECT v FROM t WHERE id = ?1", id);
        if (!v || !*v) {
            st.SkipWithError("row missing");
            break;
        }
        benchmark::DoNotOptimize(v);
        id = (id + 7) % kRows;
    }
    st.SetItemsProcessed(st.iterations());
}

BENCHMARK(BM_CheckoutAndSelectByKey);
BENCHMARK(BM_CheckoutAndSelectByKey)->Threads(8)->UseRealTime();

// Reads by key per second of `threads` threads, each doing `per_thread` reads with the reader
// `make_reader(first id)` makes in that thread (one read per call, true when it found the row);
// the clock runs from when every thread has its reader. 0 when a read fails.
template <class MakeReader>
double reads_per_second(int threads, int per_thread, MakeReader make_reader) {
    std::atomic<bool> failed{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto work = [&](int first) {
        auto read = make_reader(first);
        ready.fetch_add(1);
        while (!go) std::this_thread::yield();
        for (int i = 0; i < per_thread && !failed; ++i) {
            if (!read()) failed = true;
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work, t);
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (auto& w : workers) w.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (failed) return 0;
    return static_cast<double>(threads) * per_thread / took.count();
}

// Through the pool: a checkout and a cached statement per read.
double pool_reads_per_second(Fixture& f, int threads, int per_thread) {
    return reads_per_second(threads, per_thread, [&f](int first) {
        return [&f, id = std::int64_t{first}]() mutable {
            auto c = db::db_conn(f.pool);
            if (!c) return false;
            auto v = (*c)->query_scalar<std::string>("SELECT v FROM t WHERE id = ?1", id);
            benchmark::DoNotOptimize(v);
            id = (id + 7) % kRows;
            return v && *v;
        };
    });
}

// A bare SQLite connection of the thread's own (the pool's open flags and memory map, no
// profiling hook) with one prepared statement.
struct BareReader {
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::int64_t id = 0;

    BareReader(const std::filesystem::path& file, std::int64_t first) : id(first) {
        if (sqlite3_open_v2(file.c_str(), &db, db::kOpenFlags, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA busy_timeout=5000; PRAGMA mmap_size=134217728", nullptr,
                         nullptr, nullptr) == SQLITE_OK) {
            sqlite3_prepare_v2(db, "SELECT v FROM t WHERE id = ?1", -1, &stmt, nullptr);
        }
    }
    ~BareReader() {
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    BareReader(BareReader&& o) noexcept
        : db(std::exchange(o.db, nullptr)), stmt(std::exchange(o.stmt, nullptr)), id(o.id) {}

    bool operator()() {
        if (stmt == nullptr) return false;
        sqlite3_bind_int64(stmt, 1, id);
        const bool found = sqlite3_step(stmt) == SQLITE_ROW;
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        sqlite3_reset(stmt);
        id = (id + 7) % kRows;
        return found;
    }
};

double bare_reads_per_second(Fixture& f, int threads, int per_thread) {
    return reads_per_second(threads, per_thread,
                            [&f](int first) { return BareReader(f.dir / "vellumora.db", first); });
}

constexpr int kPerThread = 200'000;
constexpr int kRepetitions = 7;

// How `reads_per_second(threads, per)` scales from one thread to eight, after a warming pass.
template <class Reads>
std::pair<double, double> one_and_eight(Reads reads) {
    (void)reads(1, kPerThread / 10);  // warm the connections and the cache
    return {reads(1, kPerThread), reads(8, kPerThread)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The floor alone: how bare SQLite's reads scale from one thread to eight (counter speedup).
void BM_EightThreadReadAgainstOneFloor(benchmark::State& st) {
    auto& f = fixture();
    for (auto _ : st) {
        const auto [one, eight] =
            one_and_eight([&f](int t, int per) { return bare_reads_per_second(f, t, per); });
        if (one == 0 || eight == 0) {
            st.SkipWithError("a read failed");
            break;
        }
        st.counters["one_thread"] = benchmark::Counter(one);
        st.counters["eight_threads"] = benchmark::Counter(eight);
        st.counters["speedup"] = eight / one;
    }
}
BENCHMARK(BM_EightThreadReadAgainstOneFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

// Eight threads reading by key through the pool against one, beside the floor in the same run:
// kRepetitions rounds, each the floor's one-and-eight then the pool's, so that both see the same
// machine. Counters one_thread and eight_threads (the pool's reads per second, medians), speedup
// (the pool's eight over one, median) and floor_share (the median over the rounds of the pool's
// speed-up over the floor's; the goal is at least 0.9).
void BM_EightThreadReadAgainstOne(benchmark::State& st) {
    auto& f = fixture();
    for (auto _ : st) {
        std::vector<double> ones, eights, speedups, shares;
        for (int r = 0; r < kRepetitions; ++r) {
            const auto [bare_one, bare_eight] =
                one_and_eight([&f](int t, int per) { return bare_reads_per_second(f, t, per); });
            const auto [one, eight] =
                one_and_eight([&f](int t, int per) { return pool_reads_per_second(f, t, per); });
            if (one == 0 || eight == 0 || bare_one == 0 || bare_eight == 0) {
                st.SkipWithError("a read failed");
                return;
            }
            ones.push_back(one);
            eights.push_back(eight);
            speedups.push_back(eight / one);
            shares.push_back((eight / one) / (bare_eight / bare_one));
        }
        st.counters["one_thread"] = benchmark::Counter(median(ones));
        st.counters["eight_threads"] = benchmark::Counter(median(eights));
        st.counters["speedup"] = median(speedups);
        st.counters["floor_share"] = median(shares);
    }
}
BENCHMARK(BM_EightThreadReadAgainstOne)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
