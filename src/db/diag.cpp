#include "db/diag.hpp"

#include "core/paths.hpp"

#include <fmt/format.h>

#include <system_error>

namespace vellumora::db {
namespace {

// Sizes are shown in units of 1024 x 1024 bytes, so the WAL threshold below, 16,777,216 bytes,
// prints as 16.0 MB.
constexpr double kBytesPerMb = 1048576.0;
constexpr std::size_t kTopQueries = 12;
constexpr std::size_t kKeyWidth = 90;
constexpr double kFreelistIssuePercent = 30.0;
constexpr std::uint64_t kWalIssueBytes = 16'777'216;

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / kBytesPerMb; }
double ms(std::uint64_t us) { return static_cast<double>(us) / 1000.0; }

std::uint64_t file_size_or_zero(const std::filesystem::path& p) {
    // The error_code overload keeps a missing file from throwing. A WAL file is often absent, for
    // example after the last connection has closed cleanly.
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Steps a cached single-row statement to its row and reads its column 0, type-checked.
template <class T>
Result<T> read_single(Statement& st) {
    // A statement that yields no row becomes an error here, so callers never read a column without
    // a current row.
    if (!TRY(st.step())) return fail("Query returned no rows");
    return st.get_checked<T>(0);
}

Result<std::string> read_text(Connection& c, std::string_view sql) {
    auto st = TRY(c.prepare_cached(sql));
    return read_single<std::string>(*st);
}

// The first `width` Unicode scalar values of `key`, with "…" when it had more.
std::string shorten(const std::string& key, std::size_t width) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut always
        // falls before a lead byte. With width 2, "aéb" (4 bytes) reaches the count at index 3 and
        // gives "aé…", while "aé" comes back unchanged.
        if ((static_cast<unsigned char>(key[i]) & 0xC0) == 0x80) continue;
        if (chars == width) return key.substr(0, i) + "\u2026";
        ++chars;
    }
    return key;
}

}  // namespace

Result<std::int64_t> read_pragma_i64(Connection& c, std::string_view sql) {
    auto st = TRY(c.prepare_cached(sql));
    return read_single<std::int64_t>(*st);
}

Result<DbDiagnostics> collect_diagnostics(const DbPool& pool, std::uint64_t db_size_bytes,
                                          std::uint64_t wal_size_bytes) {
    // One connection serves all reads. Synchronous, busy_timeout, cache_size, foreign_keys and
    // wal_autocheckpoint are settings of a connection, so the report shows the values of this one.
    auto conn = TRY(db_conn(pool));
    DbDiagnostics d;
    d.db_size_bytes = db_size_bytes;
    d.wal_size_bytes = wal_size_bytes;
    d.page_size = TRY(read_pragma_i64(*conn, "PRAGMA page_size"));
    // No transaction is opened here, so a write from another connection can fall between this
    // count and the freelist count.
    d.page_count = TRY(read_pragma_i64(*conn, "PRAGMA page_count"));
    d.freelist_count = TRY(read_pragma_i64(*conn, "PRAGMA freelist_count"));
    d.journal_mode = TRY(read_text(*conn, "PRAGMA journal_mode"));
    d.synchronous = TRY(read_pragma_i64(*conn, "PRAGMA synchronous"));
    d.busy_timeout_ms = TRY(read_pragma_i64(*conn, "PRAGMA busy_timeout"));
    d.cache_size = TRY(read_pragma_i64(*conn, "PRAGMA cache_size"));
    d.foreign_keys = TRY(read_pragma_i64(*conn, "PRAGMA foreign_keys")) == 1;
    d.wal_autocheckpoint = TRY(read_pragma_i64(*conn, "PRAGMA wal_autocheckpoint"));
    // SQLite keeps user_version as a signed 32-bit number. Going through the unsigned type keeps
    // the low 32 bits, so -1 read as 64 bits is still -1 afterwards.
    d.user_version = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(TRY(read_pragma_i64(*conn, "PRAGMA user_version"))));
    // ANALYZE creates the table sqlite_stat1, so its presence in the schema is the test; its rows
    // are not looked at.
    d.has_analyze_stats =
        TRY(read_pragma_i64(*conn,
                            "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'")) > 0;
    return d;
}

std::string build_diagnostics_report(const DbDiagnostics& d,
                                     const std::vector<StatementStatsRow>& rows,
                                     const TxnStatsSnapshot& txn, bool enabled) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out.append(text);
        out.push_back('\n');
    };

    line("SQLite Diagnostics");
    std::string rule;
    // The rule character takes three bytes in UTF-8, so it is appended as a string 36 times
    // instead of being used as a fill character.
    for (int i = 0; i < 36; ++i) rule += "\u2500";
    line(rule);
    line("");

    line("Database:");
    line(fmt::format("  Size:        {:.1f} MB ({} pages x {} B)", mb(d.db_size_bytes),
                     d.page_count, d.page_size));
    line(fmt::format("  Freelist:    {} pages", d.freelist_count));
    line(fmt::format("  WAL size:    {:.1f} MB", mb(d.wal_size_bytes)));
    line(fmt::format("  Schema:      user_version {}", d.user_version));
    line("");

    line("Configuration:");
    line(fmt::format("  Journal mode:       {}", d.journal_mode));
    line(fmt::format("  Synchronous:        {}", d.synchronous));
    line(fmt::format("  Foreign keys:       {}", d.foreign_keys ? "on" : "off"));
    line(fmt::format("  Busy timeout:       {} ms", d.busy_timeout_ms));
    line(fmt::format("  Cache size:         {}", d.cache_size));
    line(fmt::format("  WAL autocheckpoint: {} pages", d.wal_autocheckpoint));
    line(fmt::format("  ANALYZE stats:      {}", d.has_analyze_stats ? "present" : "absent"));
    line("");

    // With collection off, the rows and transaction figures passed in are left out, and a hint
    // takes their place. The pool section and the issues below are printed either way.
    if (enabled) {
        line("Top queries (by total time since enable/reset):");
        if (rows.empty()) line("  (none recorded yet)");
        // Prints the first twelve rows in the order received; nothing is sorted here, so the
        // caller decides which queries count as top.
        for (std::size_t i = 0; i < rows.size() && i < kTopQueries; ++i) {
            const auto& r = rows[i];
            line(fmt::format("  {:>7}x {:>9.2f} ms total  p50 {:>7.3f}  p95 {:>7.3f}  {}", r.count,
                             ms(r.total_us), ms(r.p50_us), ms(r.p95_us),
                             shorten(r.key, kKeyWidth)));
        }
        line("");
        line("Transactions:");
        line(fmt::format("  committed {} ({} IMMEDIATE), rolled back {}", txn.commits,
                         txn.immediate_begins, txn.rollbacks));
        line(fmt::format(
            "  duration p50/p95/max: {:.2f}/{:.2f}/{:.2f} ms   commit p50/max: {:.2f}/{:.2f} ms",
            ms(txn.txn_p50_us), ms(txn.txn_p95_us), ms(txn.txn_max_us), ms(txn.commit_p50_us),
            ms(txn.commit_max_us)));
        line(fmt::format("  max statements in one txn: {}", txn.max_statements_in_txn));
    } else {
        line("Query stats: collection disabled \u2014 call sqlite_perf_enable(true) first.");
    }

    auto c = checkout_stats();
    // Without checkouts the mean is 0, which avoids dividing by zero. The division drops fractions
    // of a microsecond: 10 over 3 checkouts gives 3.
    std::uint64_t mean_us = c.checkouts == 0 ? 0 : c.wait_total_us / c.checkouts;
    line("");
    line("Pool checkouts:");
    line(fmt::format("  {} total, {} slow (>= {} ms), {} failed", c.checkouts, c.slow,
                     kSlowCheckout.count(), c.failed));
    line(fmt::format("  wait max {:.2f} ms, mean {:.3f} ms", ms(c.wait_max_us), ms(mean_us)));

    std::vector<std::string> issues;
    // Issues are collected first so that their heading appears only when there is one. A page
    // count of 0 skips the freelist share, which would divide by zero.
    if (d.page_count > 0) {
        double percent =
            static_cast<double>(d.freelist_count) / static_cast<double>(d.page_count) * 100.0;
        // The share must exceed the threshold: 250 free pages of 1000 are 25% and pass, 400 of
        // 1000 are 40% and are reported.
        if (percent > kFreelistIssuePercent) {
            issues.push_back(fmt::format(
                "freelist is {:.0f}% of the file ({} of {} pages) \u2014 dead space is never "
                "reclaimed; consider VACUUM during maintenance",
                percent, d.freelist_count, d.page_count));
        }
    }
    if (!d.has_analyze_stats) {
        issues.emplace_back(
            "ANALYZE has never run \u2014 the query planner has no statistics for any index");
    }
    if (d.wal_size_bytes > kWalIssueBytes) {
        issues.push_back(
            fmt::format("WAL has grown to {:.1f} MB \u2014 checkpoints are falling behind",
                        mb(d.wal_size_bytes)));
    }
    if (!issues.empty()) {
        line("");
        line("Potential issues:");
        for (const auto& issue : issues) line(fmt::format("  - {}", issue));
    }
    return out;
}

Result<std::string> sqlite_diagnostics(const DbPool& pool, const std::filesystem::path& db_path) {
    std::string path_text = db_path.string();
    // An empty path gives 0 for both sizes; without this test the WAL lookup would measure a file
    // named "-wal" in the working directory.
    std::uint64_t db_size = path_text.empty() ? 0 : file_size_or_zero(db_path);
    // SQLite names the log by adding "-wal" to the whole database file name, extension included.
    std::uint64_t wal_size = path_text.empty() ? 0 : file_size_or_zero(path_text + "-wal");
    auto d = TRY(collect_diagnostics(pool, db_size, wal_size));
    auto rows = statement_stats_snapshot();
    auto txn = txn_stats_snapshot();
    return build_diagnostics_report(d, rows, txn, perf_enabled());
}

Result<std::string> sqlite_diagnostics(const DbPool& pool) {
    return sqlite_diagnostics(pool, app_data_dir() / "vellumora.db");
}

}  // namespace vellumora::db
