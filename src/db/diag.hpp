#pragma once
// The plain-text health report of the application database: file and page figures, the
// connection's settings, statement profiling figures, pool checkout counters and a short list
// of potential issues. Built in memory; nothing is written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/perf.hpp"
#include "db/pool.hpp"

namespace vellumora::db {

struct DbDiagnostics {
    std::string journal_mode;
    std::uint64_t db_size_bytes = 0;
    std::uint64_t wal_size_bytes = 0;
    std::int64_t page_size = 0;
    std::int64_t page_count = 0;
    std::int64_t freelist_count = 0;
    std::int64_t synchronous = 0;
    std::int64_t busy_timeout_ms = 0;
    std::int64_t cache_size = 0;
    std::int64_t wal_autocheckpoint = 0;
    std::int32_t user_version = 0;
    bool foreign_keys = false;
    bool has_analyze_stats = false;
};

// Runs one single-row statement without parameters (through the statement cache) and returns
// column 0 as an integer. A missing row or a value that is not an integer is an error.
[[nodiscard]] Result<std::int64_t> read_pragma_i64(Connection& c, std::string_view sql);

// Takes one connection from the pool for the eleven statements and gives it back before
// returning. The first failure ends the gathering.
[[nodiscard]] Result<DbDiagnostics> collect_diagnostics(const DbPool& pool,
                                                        std::uint64_t db_size_bytes,
                                                        std::uint64_t wal_size_bytes);

// The report text. Reads the pool's checkout counters itself. Cannot fail.
[[nodiscard]] std::string build_diagnostics_report(const DbDiagnostics& d,
                                                   const std::vector<StatementStatsRow>& rows,
                                                   const TxnStatsSnapshot& txn, bool enabled);

// The body of the command sqlite_diagnostics: sizes of `db_path` and "<db_path>-wal" (0 when
// unreadable), the gathered figures and the profiling snapshots, as the report text.
[[nodiscard]] Result<std::string> sqlite_diagnostics(const DbPool& pool,
                                                     const std::filesystem::path& db_path);
// The same for the main database file, "vellumora.db" in the application data folder.
[[nodiscard]] Result<std::string> sqlite_diagnostics(const DbPool& pool);

}  // namespace vellumora::db
