// Cost of the path every database operation takes: a timed checkout from the pool plus a
// one-row primary-key SELECT, uncontended and with eight threads sharing the eight connections.

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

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

}  // namespace
