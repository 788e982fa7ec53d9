// One pass of the scheduler's tick over 10,000 jobs of which none is due: the due query through
// its index and nothing else. "tick_ms" should stay under 2 ms.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app_state.hpp"
#include "bench_support.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "host/setup.hpp"
#include "jobs/run.hpp"

namespace {

using namespace vellumora;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 10'000;
constexpr std::int64_t kNow = 1'750'000'000;

struct Library {
    std::filesystem::path dir;
    std::unique_ptr<host::Host> host;

    Library() {
        dir = bench::fresh_home();
        host = std::make_unique<host::Host>();
        if (!host->setup()) std::abort();
        auto conn = db::db_conn(host->app().states().state<AppState>().db);
        if (!conn) std::abort();
        auto tx = db::Transaction::begin(**conn);
        if (!tx) std::abort();
        for (int i = 0; i < kJobs; ++i) {
            // Daily jobs due within the next day, spread over it.
            if (!(*conn)->execute(
                    "INSERT INTO scheduled_jobs (id, name, kind, spec, schedule, next_run_at, "
                    "created_at, updated_at) VALUES (?1, ?2, 'action', "
                    "'{\"action\":\"review_due_report\"}', "
                    "'{\"kind\":\"daily\",\"hour\":9,\"minute\":0}', ?3, 0, 0)",
                    fmt::format("job-{}", i), fmt::format("Job {}", i),
                    kNow + 60 + (i * 8) % 86'000)) {
                std::abort();
            }
        }
        if (!tx->commit()) std::abort();
    }
    ~Library() {
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_SchedulerTickNoneDue(benchmark::State& st) {
    Library lib;
    App& app = lib.host->app();
    auto& jobs = app.state<jobs::JobsState>();
    jobs::scheduler_tick(app, jobs, kNow);  // the first tick also looks for runs set far ahead
    double total_ms = 0;
    // The clock stands still: the first job falls due 60 s after kNow, so a moving clock would
    // soon measure runs instead of a tick.
    for (auto _ : st) {
        const auto t0 = Clock::now();
        jobs::scheduler_tick(app, jobs, kNow + 1);
        total_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    st.counters["tick_ms"] = total_ms / static_cast<double>(st.iterations());
    st.counters["jobs"] = kJobs;
}
BENCHMARK(BM_SchedulerTickNoneDue)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
