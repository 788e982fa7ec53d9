/*
 * Decides whether an automatic backup is due, writes it and trims the old ones. At start-up,
 * control passes from the task through the age check to run_auto_backup, which takes the
 * maintenance lock; auto_backup_now skips the age check. The locked run keeps a fixed order:
 * integrity, emptiness, compaction, checkpoint, archive, publishing, pruning. A damaged or empty
 * database therefore ends it before a name is published or an older backup removed. File names
 * carry all the bookkeeping: the age check reads their number, and retention sorts them.
 */
#include "backup/auto_backup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backup/archive.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "vellumora_lib::backup";

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

// Accepts one optional sign followed by decimal digits only; an empty text, a lone sign or an
// overflow gives false and leaves `out` untouched.
bool parse_i64(std::string_view s, std::int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    // Accumulate negatively so the minimum value fits.
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const int d = c - '0';
        // The bound is checked before multiplying, because signed overflow is undefined. Division
        // truncates toward zero, which gives the exact limit here: with v at -922337203685477580 a
        // digit 8 still fits and yields the minimum, while a digit 9 is refused.
        if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!neg) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // out of range and must not be negated.
        if (v == std::numeric_limits<std::int64_t>::min()) return false;
        v = -v;
    }
    out = v;
    return true;
}

// Whole seconds times 1000: two runs within one second get the same number, which the publishing
// loop has to resolve.
std::int64_t auto_backup_ms_now() { return unix_now_secs() * 1000; }

// Interrupts the statement running on `db` once a stop is requested, for as long as it lives;
// it must go before the connection goes back to the pool. A request made before a statement
// starts is not seen by it: callers look at the token before and after.
class InterruptOnStop {
  public:
    InterruptOnStop(sqlite3* db, std::stop_token stop) : callback(std::move(stop), Interrupt{db}) {}

  private:
    struct Interrupt {
        sqlite3* db;
        // Runs on the thread that requests the stop, while another thread is inside the statement;
        // SQLite allows this call across threads as long as the connection stays open.
        void operator()() const { sqlite3_interrupt(db); }
    };
    std::stop_callback<Interrupt> callback;
};

// An error means the check could not be run; a value other than "ok" is the first problem it
// found, since the argument 1 ends the check there.
Result<std::string> quick_check(const db::DbPool& pool, const std::stop_token& stop) {
    auto conn = TRY(db::db_conn(pool));
    // Declared after `conn`, so it is destroyed first. The destructor of a stop_callback waits for
    // a callback running on another thread, so no late interrupt can hit the connection once
    // someone else has it.
    InterruptOnStop interrupt(conn->handle(), stop);
    auto v = TRY(conn->query_scalar<std::string>("PRAGMA quick_check(1)"));
    if (!v) return fail("PRAGMA quick_check returned no rows");
    return *v;
}

// VACUUM in write-ahead mode puts the rebuilt pages in the log; the truncating checkpoint then
// brings them into the main file, which shrinks only at that point.
Result<void> vacuum_database(const db::DbPool& pool, const std::stop_token& stop) {
    auto conn = TRY(db::db_conn(pool));
    InterruptOnStop interrupt(conn->handle(), stop);
    return conn->exec("VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

// Zero stands for an unreadable size. The result only feeds the vacuum's log message, so a failure
// here need not stop anything.
std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
}

// Expects the caller to hold the maintenance lock. Every return before the rename loop leaves the
// existing backups alone.
Result<AutoBackupOutcome> run_auto_backup_locked(const fs::path& data, const db::DbPool& pool,
                                                 const std::stop_token& stop) {
    auto stopped = [&] { return stop.stop_requested(); };
    if (stopped()) return fail(cancelled_error());
    auto probe = integrity_probe(pool, stop);
    // Tested before the probe's own error: an interrupted check comes back as a failure, and it
    // has to be reported as a cancellation, not as a database problem.
    if (stopped()) return fail(cancelled_error());
    if (!probe) return fail(std::move(probe.error()));
    // The outer layer is the Result, the inner one the optional answer. Stopping here keeps a
    // damaged database from being archived and from pushing an older backup out through pruning.
    if (*probe) return AutoBackupOutcome{AutoBackupOutcome::Kind::IntegrityFailed, {}, **probe};
    // When the emptiness cannot be told, the backup is written.
    if (auto empty = library_is_empty(pool); empty && *empty) {
        return AutoBackupOutcome{AutoBackupOutcome::Kind::EmptyLibrary, {}, {}};
    }

    auto vac = maybe_vacuum(pool, data / kDatabaseName, stop);
    if (stopped()) return fail(cancelled_error());
    if (!vac) {
        // Compaction is a convenience, so its failure is only logged and the backup goes on.
        logging::warn(kLog, "vacuum skipped: {}", vac.error().text());
    } else if (*vac) {
        const double mb = 1'048'576.0;
        const auto before = (*vac)->before, after = (*vac)->after;
        // The sizes are unsigned, so a file that grew is shown as 0.0 MB reclaimed instead of a
        // wrapped, huge number.
        logging::info(kLog, "vacuum reclaimed {:.1f} MB ({:.1f} -> {:.1f} MB)",
                      static_cast<double>(before > after ? before - after : 0) / mb,
                      static_cast<double>(before) / mb, static_cast<double>(after) / mb);
    }

    const fs::path folder = data / kAutoBackupFolder;
    std::int64_t n = auto_backup_ms_now();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("create auto_backups dir: {}", ec.message()));
    if (auto r = checkpoint_wal(pool); !r) {
        return fail(fmt::format("DB checkpoint failed: {}", r.error().text()));
    }
    if (!metadata_readable(data / kDatabaseName)) return fail("vellumora.db not found");

    auto work = TRY(WorkDir::create(data));
    const fs::path tmp = work.path() / "archive.zip";
    TRY(build_archive(data, tmp, work.path(), false, true, stop));
    if (stopped()) return fail(cancelled_error());

    // The archive gets a backup's name only now, complete and checked, and never one that is
    // taken: a second run within the same second takes the next number.
    fs::path path;
    // With n = 1700000000000 already taken, the next try is 1700000000001. Only a taken name leads
    // to another try; any other error ends the run at once, and so does a taken name at k = 1000.
    for (int k = 0;; ++k) {
        path = folder / fmt::format("{}{}{}", kAutoBackupPrefix, n + k, kAutoBackupSuffix);
        const std::error_code err = rename_no_replace(tmp, path);
        if (!err) break;
        if (err != std::errc::file_exists || k >= 1000) {
            return fail(fmt::format("Finalize archive failed: {}", err.message()));
        }
    }
    // Makes the new name durable before pruning, so a power loss cannot keep the removals and lose
    // the backup that justified them.
    sync_folder(folder);
    step("auto:published");
    prune_auto_backups(folder);
    step("auto:pruned");
    return AutoBackupOutcome{AutoBackupOutcome::Kind::Written, path, {}};
}

}  // namespace

// "vellumora-auto-1700000000000.zip" gives 1700000000000, while "vellumora-auto-.zip" and names
// with other text in the middle give nothing. The view `s` points into the local copy `name`,
// which must outlive it.
std::optional<std::int64_t> auto_backup_number(std::string_view file_name) {
    const std::string name = to_valid_utf8(file_name);
    std::string_view s = name;
    if (!s.starts_with(kAutoBackupPrefix) || !s.ends_with(kAutoBackupSuffix)) return std::nullopt;
    if (s.size() < kAutoBackupPrefix.size() + kAutoBackupSuffix.size()) return std::nullopt;
    s = s.substr(kAutoBackupPrefix.size(),
                 s.size() - kAutoBackupPrefix.size() - kAutoBackupSuffix.size());
    std::int64_t v = 0;
    if (!parse_i64(s, v)) return std::nullopt;
    return v;
}

// Wider than auto_backup_number: "vellumora-auto-old.zip" passes although it has no number, so it
// takes up one of the kept places and can be pruned.
bool auto_backup_name_filter(std::string_view file_name) {
    return is_valid_utf8(file_name) &&
           file_name.size() >= kAutoBackupPrefix.size() + kAutoBackupSuffix.size() &&
           file_name.starts_with(kAutoBackupPrefix) && file_name.ends_with(kAutoBackupSuffix);
}

std::optional<fs::path> newest_auto_backup(const fs::path& data) {
    std::error_code ec;
    fs::directory_iterator it(data / kAutoBackupFolder, ec);
    if (ec) return std::nullopt;
    std::optional<std::pair<std::int64_t, fs::path>> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto n = auto_backup_number(it->path().filename().native());
        // On equal numbers, as with "5" and "05", the entry listed later wins. Names without a
        // number are passed over.
        if (n && (!best || *n >= best->first)) best = {*n, it->path()};
    }
    if (!best) return std::nullopt;
    return best->second;
}

// Paths are collected first and removed afterwards, so the folder does not change under the
// iterator. A file that cannot be removed is left for the next run.
void prune_auto_backups(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto_backup_name_filter(it->path().filename().native())) paths.push_back(it->path());
    }
    // Byte order matches age as long as the numbers have the same count of digits, which holds for
    // present-day millisecond times.
    std::sort(paths.begin(), paths.end());
    // Adding to `i` avoids the unsigned wrap that size minus five would give for a short list.
    // With seven names, i = 0 and i = 1 pass and the two smallest go; with five or fewer nothing
    // does.
    for (std::size_t i = 0; i + kAutoBackupsKept < paths.size(); ++i) {
        std::error_code ignored;
        fs::remove(paths[i], ignored);
    }
}

// The table list comes from the schema, so a table added later counts as the learner's data unless
// it is exempted below. A failed query is an error, not an answer of empty.
Result<bool> library_is_empty(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    struct Table {
        std::string name;
        bool is_virtual;
    };
    // The underscore is a wildcard in LIKE, so it is escaped; otherwise a table named "sqliteX"
    // would be dropped from the list as if it were one of SQLite's own.
    auto tables = TRY(conn->query_rows(
        "SELECT name, sql LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_master WHERE type = 'table' "
        "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
        [](const db::Statement& st) {
            return Table{st.get_text(0), st.get<bool>(1)};
        }));
    std::vector<std::string> virtual_prefixes;
    for (const auto& t : tables) {
        // Shadow tables are named after their virtual table plus an underscore, so a virtual table
        // "notes" makes this loop's successor skip "notes_data".
        if (t.is_virtual) virtual_prefixes.push_back(t.name + "_");
    }
    for (const auto& t : tables) {
        // A full-text index and its shadow tables mirror other tables and hold rows of their own
        // even when empty.
        if (t.is_virtual) continue;
        if (std::any_of(virtual_prefixes.begin(), virtual_prefixes.end(),
                        [&](const std::string& p) { return t.name.starts_with(p); })) {
            continue;
        }
        // Rows the program writes itself.
        std::string where;
        if (t.name == "app_settings") continue;
        if (t.name == "card_types") where = " WHERE builtin = 0";
        if (t.name == "videos") where = " WHERE kind = 'media'";
        // Table names cannot be bound as parameters, so the name is quoted as an identifier with
        // inner quotes doubled: a"b becomes "a""b".
        std::string quoted = "\"";
        for (char c : t.name) {
            quoted += c;
            if (c == '"') quoted += '"';
        }
        quoted += '"';
        // EXISTS ends at the first matching row, which keeps this quick on large tables, and one
        // hit settles the answer for the whole library.
        auto st = TRY(conn->prepare("SELECT EXISTS (SELECT 1 FROM " + quoted + where + ")"));
        if (TRY(st.step()) && st.get<bool>(0)) return false;
    }
    return true;
}

Result<std::optional<std::string>> integrity_probe(const db::DbPool& pool, std::stop_token stop) {
    auto answer = quick_check(pool, stop);
    if (!answer) return fail(fmt::format("integrity probe failed: {}", answer.error().text()));
    if (*answer == "ok") return std::optional<std::string>{};
    return std::optional<std::string>{*answer};
}

Result<PageCounts> read_page_counts(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    auto pages = TRY(conn->query_scalar<std::int64_t>("PRAGMA page_count"));
    if (!pages) return fail("PRAGMA page_count returned no rows");
    auto free = TRY(conn->query_scalar<std::int64_t>("PRAGMA freelist_count"));
    if (!free) return fail("PRAGMA freelist_count returned no rows");
    return PageCounts{*pages, *free};
}

bool vacuum_due(PageCounts c) {
    // The first test also keeps the division away from zero. 1000 free of 4000 pages is exactly
    // 0.25 and due; 1000 of 5000 is 0.2 and not; 999 free pages are never enough.
    if (c.pages <= 0 || c.free < 1000) return false;
    return static_cast<double>(c.free) / static_cast<double>(c.pages) >= 0.25;
}

// An empty optional means no compaction was due; an error means the counts or the VACUUM failed.
Result<std::optional<VacuumSizes>> maybe_vacuum(const db::DbPool& pool, const fs::path& db,
                                                std::stop_token stop) {
    auto counts = read_page_counts(pool);
    if (!counts) return fail(fmt::format("reading page counts: {}", counts.error().text()));
    if (!vacuum_due(*counts)) return std::optional<VacuumSizes>{};
    VacuumSizes sizes;
    sizes.before = file_size_or_zero(db);
    if (auto r = vacuum_database(pool, stop); !r) {
        return fail(fmt::format("vacuum: {}", r.error().text()));
    }
    sizes.after = file_size_or_zero(db);
    return std::optional<VacuumSizes>{sizes};
}

Result<AutoBackupOutcome> run_auto_backup(const fs::path& data, const db::DbPool& pool,
                                          std::stop_token stop) {
    std::error_code ec;
    // The error is dropped here: without a usable folder the steps that follow fail and report it.
    fs::create_directories(data, ec);
    auto lock = MaintenanceLock::acquire(data);
    return run_auto_backup_locked(data, pool, stop);
}

Result<AutoBackupOutcome> startup_auto_backup(const fs::path& data, const db::DbPool& pool,
                                              std::int64_t now_ms, std::stop_token stop) {
    std::error_code ec;
    fs::directory_iterator it(data / kAutoBackupFolder, ec);
    // A folder that cannot be opened, as before the first backup, counts as having no backup, so
    // the run goes ahead.
    if (!ec) {
        std::optional<std::int64_t> newest;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            auto n = auto_backup_number(it->path().filename().native());
            if (n && (!newest || *n > *newest)) newest = n;
        }
        // A newest in the future is not due either; the subtraction must not overflow.
        std::int64_t age = 0;
        // A newest backup 86,399,999 ms old is not due; one millisecond more and it is. If the
        // difference overflows, as for a hugely negative number in a file name, the backup counts
        // as old and a new one is written.
        if (newest && (*newest >= now_ms || (!__builtin_sub_overflow(now_ms, *newest, &age) &&
                                             age <= kAutoBackupMaxAgeMs))) {
            return AutoBackupOutcome{AutoBackupOutcome::Kind::NotDue, {}, {}};
        }
    }
    return run_auto_backup(data, pool, std::move(stop));
}

Result<AutoBackupOutcome> auto_backup_now(const db::DbPool& pool) {
    auto data = TRY(resolve_app_data_dir());
    // Without a stop token this run cannot be cancelled.
    return run_auto_backup(data, pool);
}

// Ends every outcome in the log because nobody waits for a result. NotDue stays silent, being the
// ordinary case for a second start on one day.
void startup_auto_backup_task(const db::DbPool& pool, const fs::path& data, std::stop_token stop) {
    auto r = startup_auto_backup(data, pool, auto_backup_ms_now(), std::move(stop));
    if (!r) {
        if (is_cancelled(r.error())) {
            logging::info(kLog, "auto-backup stopped at exit; the next start tries again");
        } else {
            logging::warn(kLog, "auto-backup failed: {}", r.error().text());
        }
        return;
    }
    switch (r->kind) {
        case AutoBackupOutcome::Kind::Written:
            logging::info(kLog, "auto-backup written: {}", path_text(r->path));
            break;
        case AutoBackupOutcome::Kind::NotDue:
            break;
        case AutoBackupOutcome::Kind::EmptyLibrary:
            logging::info(kLog, "auto-backup skipped: the library holds no data yet");
            break;
        case AutoBackupOutcome::Kind::IntegrityFailed:
            logging::error(kLog, "auto-backup skipped: database failed its integrity check: {}",
                           r->answer);
            break;
    }
}

}  // namespace vellumora::backup
