// The automatic backup of a 200 MB database, in time and peak memory, against the floor of a
// plain "VACUUM INTO" of the same file; and the check of the finished archive on its own, whose
// extra memory must stay under 64 MiB however large the database is.
//
// Memory is the process's peak resident size above what it held before the run (the peak is
// reset through /proc/self/clear_refs first). The backup's figure includes the database pages the
// pool maps into memory (file cache, not heap), which a plain connection does not map.

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace {

using namespace vellumora;
namespace fs = std::filesystem;

constexpr std::uint64_t kDatabaseBytes = 200ull << 20;
constexpr double kCheckLimitMiB = 64.0;

std::int64_t status_kib(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(key)) return std::strtoll(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

// The peak resident size from now on, above the current one.
class PeakMemory {
  public:
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base = status_kib("VmRSS:");
    }
    [[nodiscard]] double extra_mib() const {
        return static_cast<double>(status_kib("VmHWM:") - base) / 1024.0;
    }

  private:
    std::int64_t base = 0;
};

// A data folder whose database holds 200 MB of rows (half random bytes, half hexadecimal text,
// so the archive compresses about as a real one does), shared by the benchmarks of one process.
struct BigData {
    fs::path dir;
    fs::path data;
    db::DbPool pool;

    BigData() {
        std::string tmpl = (fs::temp_directory_path() / "vellumora-backup-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir = tmpl;
        data = dir / "data";
        fs::create_directories(data);
        auto p = db::DbPool::create(data / "vellumora.db");
        if (!p) {
            std::fprintf(stderr, "pool: %s\n", p.error().text().c_str());
            std::abort();
        }
        pool = std::move(*p);
        auto c = db::db_conn(pool);
        const std::uint64_t rows = kDatabaseBytes / 2100;
        if (!c || !(*c)->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, b BLOB, s TEXT)") ||
            !(*c)->exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(rows) +
                ") INSERT INTO t (b, s) SELECT randomblob(1000), hex(randomblob(500)) "
                "FROM n; PRAGMA wal_checkpoint(TRUNCATE);")) {
            std::abort();
        }
    }

    ~BigData() {
        pool = db::DbPool{};
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void remove_archives() const {
        std::error_code ec;
        fs::remove_all(data / backup::kAutoBackupFolder, ec);
    }
};

BigData& big() {
    static BigData b;
    return b;
}

double floor_seconds = 0;

void BM_VacuumIntoFloor(benchmark::State& st) {
    auto& b = big();
    const fs::path copy = b.dir / "copy.db";
    double peak = 0;
    double total = 0;
    for (auto _ : st) {
        fs::remove(copy);
        PeakMemory memory;
        const auto start = std::chrono::steady_clock::now();
        auto c = db::Connection::open((b.data / "vellumora.db").string(), db::kOpenFlags);
        if (!c || !(*c)->exec("VACUUM INTO '" + copy.string() + "'")) {
            st.SkipWithError("VACUUM INTO failed");
            break;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, memory.extra_mib());
    }
    fs::remove(copy);
    if (st.iterations() > 0) floor_seconds = total / static_cast<double>(st.iterations());
    st.counters["peak_extra_MiB"] = peak;
    st.counters["db_MiB"] = static_cast<double>(fs::file_size(b.data / "vellumora.db")) / 1048576.0;
}
BENCHMARK(BM_VacuumIntoFloor)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void BM_AutomaticBackup(benchmark::State& st) {
    auto& b = big();
    double peak = 0;
    double total = 0;
    for (auto _ : st) {
        PeakMemory memory;
        const auto start = std::chrono::steady_clock::now();
        auto r = backup::run_auto_backup(b.data, b.pool);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = std::max(peak, memory.extra_mib());
        if (!r || r->kind != backup::AutoBackupOutcome::Kind::Written) {
            st.SkipWithError(r ? "not written" : r.error().text().c_str());
            break;
        }
        st.PauseTiming();
        b.remove_archives();
        st.ResumeTiming();
    }
    st.counters["peak_extra_MiB"] = peak;
    if (floor_seconds > 0 && st.iterations() > 0) {
        st.counters["x_vacuum_into"] = total / static_cast<double>(st.iterations()) / floor_seconds;
    }
}
BENCHMARK(BM_AutomaticBackup)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The check alone, on an archive of the same database: every entry read back through one buffer.
void BM_ArchiveCheck(benchmark::State& st) {
    auto& b = big();
    auto written = backup::run_auto_backup(b.data, b.pool);
    if (!written || written->kind != backup::AutoBackupOutcome::Kind::Written) {
        st.SkipWithError("no archive to check");
        return;
    }
    double peak = 0;
    for (auto _ : st) {
        PeakMemory memory;
        if (auto r = backup::verify_archive(written->path, true); !r) {
            st.SkipWithError(r.error().text().c_str());
            break;
        }
        peak = std::max(peak, memory.extra_mib());
    }
    b.remove_archives();
    st.counters["peak_extra_MiB"] = peak;
    if (peak >= kCheckLimitMiB) st.SkipWithError("the check took 64 MiB or more of extra memory");
}
BENCHMARK(BM_ArchiveCheck)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
