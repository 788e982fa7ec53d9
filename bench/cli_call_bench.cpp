// One vellumora-cli call on a 200 MB library, as the headless host makes it (setup, the call, the
// exit path): the first call of the day, when the daily automatic backup is due, against a call
// when none is due. The goal: the first call costs at most 1.2 times the other
// (counter "x_no_backup_due"); a short run leaves the backup to the windowed program.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backup/auto_backup.hpp"
#include "bench_support.hpp"
#include "core/paths.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "host/setup.hpp"
#include "schema/open.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

constexpr std::uint64_t kDatabaseBytes = 200ull << 20;

// A HOME whose data folder holds a migrated database with 200 MB of the learner's rows.
struct CliLibrary {
    fs::path dir = bench::temp_dir();
    fs::path data;

    CliLibrary() {
        for (const char* var :
             {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            ::unsetenv(var);
        }
        ::setenv("HOME", dir.c_str(), 1);
        data = app_data_dir();
        fs::create_directories(data);
        auto pool = bench::must(schema::open_database(data / "vellumora.db"), "open");
        auto c = bench::must(db::db_conn(pool), "connection");
        bench::must(c->exec(fmt::format(
                        "CREATE TABLE extra (id INTEGER PRIMARY KEY, b BLOB, s TEXT); WITH "
                        "RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                        "INSERT INTO extra (b, s) SELECT randomblob(1000), hex(randomblob(500)) "
                        "FROM n; PRAGMA wal_checkpoint(TRUNCATE);",
                        kDatabaseBytes / 2100)),
                    "fill");
    }
    ~CliLibrary() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Only a stand-in backup numbered `ms`: an old number makes the backup due.
    void newest_backup_at(std::int64_t ms) const {
        const fs::path folder = data / backup::kAutoBackupFolder;
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::create_directories(folder);
        std::ofstream(folder / fmt::format("vellumora-auto-{}.zip", ms)) << "stand-in";
    }
};

CliLibrary& library() {
    static CliLibrary l;
    return l;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() *
           1000;
}

// The headless host as vellumora-cli builds it for one call.
void one_call(benchmark::State& st) {
    host::HostOptions opts;
    opts.record_events = true;
    opts.background_tasks = true;
    opts.short_run = true;
    host::Host host(opts);
    if (!host.setup()) st.SkipWithError("setup failed");
    const auto outcome = host.call("get_all_videos", nlohmann::json::object());
    if (!outcome.ok) st.SkipWithError(outcome.body.c_str());
    host.shutdown();
}

double no_backup_due_seconds = 0;

void BM_CliCallNoBackupDue(benchmark::State& st) {
    auto& l = library();
    l.newest_backup_at(now_ms());
    one_call(st);  // warms the page cache and the program's first start, outside the timing
    double total = 0;
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        one_call(st);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (st.iterations() > 0) no_backup_due_seconds = total / static_cast<double>(st.iterations());
}
BENCHMARK(BM_CliCallNoBackupDue)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CliCallFirstOfTheDay(benchmark::State& st) {
    auto& l = library();
    double total = 0;
    for (auto _ : st) {
        st.PauseTiming();
        l.newest_backup_at(1000);  // whatever an earlier call wrote goes
        st.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        one_call(st);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (no_backup_due_seconds > 0 && st.iterations() > 0) {
        st.counters["x_no_backup_due"] =
            total / static_cast<double>(st.iterations()) / no_backup_due_seconds;
    }
}
BENCHMARK(BM_CliCallFirstOfTheDay)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
