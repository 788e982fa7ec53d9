/*
 * Brings the database file from whatever state it is found in to a pool on the current schema.
 * Control runs straight down `open_database`: take the lock, probe for damage, read the stored
 * version, copy an older file that holds tables, create the pool, migrate, stamp the version, then
 * see to the search indexes. The order carries the guarantees: the probe comes before any write,
 * the copy before the migration, and the stamp after the last migration step. The copy's path is
 * kept in a local variable, and the failure branch at the end needs it to restore the file.
 */
#include "schema/open.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "db/sqlite.hpp"
#include "schema/migrate.hpp"
#include "schema/schema.hpp"
#include "search/search_index.hpp"

namespace vellumora::schema {

using db::Connection;
using db::DbPool;
using db::is_corrupt;
using db::kOpenFlags;
using db::PoolOptions;

namespace {

namespace fs = std::filesystem;

// Shared by `database_corrupt`, which puts it in front of the detail, and
// `database_corrupt_detail`, which cuts it off again. The two work as a pair only while they use
// the same text.
constexpr std::string_view kCorruptPrefix = "database file is damaged: ";

std::int64_t wall_clock_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count. Printed into a copy's name it would add a
    // second "-", and `copy_sort_key` would read -5 as 5, so it becomes 0.
    return ms < 0 ? 0 : ms;
}

// Copies `from` over `to` through a temporary file beside `to`, so `to` never holds a partial
// copy.
Result<void> copy_file_replacing(const fs::path& from, const fs::path& to) {
    auto pending = TRY(PendingFile::create(to));
    // A failed copy returns here, before `publish`, so `to` keeps its former content.
    TRY(copy_file_bytes(from, pending.path()));
    return pending.publish(Durability::Plain);
}

// Keeps the newest copies; a copy whose name has no numeric stamp sorts last and is never
// deleted.
void prune_copies(const fs::path& db) {
    const std::string file_name = db.filename().string();
    // Names are compared as UTF-8 text below, so with an empty or undecodable name nothing is
    // pruned.
    if (file_name.empty() || !is_valid_utf8(file_name)) return;
    fs::path folder = db.parent_path();
    // A bare "vellumora.db" has an empty parent path, which cannot be listed; "." names the same
    // folder.
    if (folder.empty()) folder = ".";
    const std::string prefix = file_name + ".premigrate-";

    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<std::pair<CopySortKey, fs::path>> copies;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // A listing that breaks off still leads to pruning of what was gathered. That does no
        // harm, since a copy is removed only if three of the listed ones sort after it.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (!is_valid_utf8(name) || !name.starts_with(prefix) || !name.ends_with(".bak")) continue;
        copies.emplace_back(copy_sort_key(it->path()), it->path());
    }
    // Ascending by stamp, so the oldest come first. Only the keys are compared, and equal stamps
    // stay in listing order.
    std::stable_sort(copies.begin(), copies.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // With five copies and three kept, i takes 0 and 1, the two oldest. Adding on the left instead
    // of subtracting from size() avoids unsigned wrap-around when there are fewer than three.
    for (std::size_t i = 0; i + kPremigrateCopiesKept < copies.size(); ++i) {
        std::error_code ignored;
        fs::remove(copies[i].second, ignored);
    }
}

// Step 1: SQLite reports a damaged file when it first reads it; the probe reads it through the
// same set-up every pooled connection gets.
std::optional<Error> probe_for_damage(const std::string& path) {
    auto conn = Connection::open(path, kOpenFlags);
    if (!conn) {
        if (is_corrupt(conn.error())) return database_corrupt(conn.error().text());
        // Any failure other than damage is left to `open_database`, which opens the file again and
        // reports it with its own context.
        return std::nullopt;
    }
    if (auto r = init_connection(**conn); !r && is_corrupt(r.error())) {
        return database_corrupt(r.error().text());
    }
    return std::nullopt;
}

// The trigram indexes of global search, built for a database that lacks them (every text is
// indexed, with progress in the log) and caught up otherwise. Search scans without them, so a
// failure only costs speed: it is logged and the next opening tries again.
void index_for_search(const DbPool& pool) {
    // The lambda gives TRY a function returning Result to leave from, so that both kinds of
    // failure end in the one warning below.
    auto run = [&]() -> Result<void> {
        auto conn = TRY(db_conn(pool));
        return search::ensure_search_index(*conn, [](std::int64_t done, std::int64_t total) {
            if (total > 0) {
                logging::info(db::kLogTarget, "search index: {} of {} texts indexed", done, total);
            }
        });
    };
    if (auto r = run(); !r) {
        logging::warn(db::kLogTarget, "search index not made: {}", r.error().text());
    }
}

}  // namespace

fs::path DatabaseLock::lock_path(const fs::path& db) {
    // Appends to the whole name, giving "vellumora.db.lock"; replacing the extension would lose
    // the ".db".
    fs::path p = db;
    p += ".lock";
    return p;
}

DatabaseLock DatabaseLock::acquire(const fs::path& db) {
    DatabaseLock l;
    const fs::path path = lock_path(db);
    // Takes the error number as an argument because calls made while logging may overwrite errno.
    auto not_taken = [&](int err) {
        logging::warn(db::kLogTarget, "database lock {} not taken: {}",
                      to_valid_utf8(path.native()),
                      std::error_code(err, std::generic_category()).message());
    };
    // O_CLOEXEC matters for the lock itself: an flock belongs to the open file description, so a
    // child program inheriting the descriptor could keep it held after this process lets go.
    l.fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644));
    if (!l.fd) {
        not_taken(errno);
        return l;
    }
    // Tried without blocking first, so that the wait can be announced in the log before it begins.
    if (::flock(l.fd.get(), LOCK_EX | LOCK_NB) == 0) return l;
    int err = errno;
    if (err == EWOULDBLOCK) {
        logging::info(db::kLogTarget, "another process is opening the database; waiting for it");
        for (;;) {
            if (::flock(l.fd.get(), LOCK_EX) == 0) return l;
            err = errno;
            // A signal can interrupt the blocking call with EINTR; that is no refusal, so it waits
            // again.
            if (err != EINTR) break;
        }
    }
    not_taken(err);
    // The caller gets an object without a descriptor and no error, so opening goes on unlocked.
    l.fd.reset();
    return l;
}

bool is_premigrate_copy_name(std::string_view name) {
    const std::string prefix = std::string(kDatabaseFileName) + ".premigrate-";
    // The 4 is the length of ".bak"; the strict comparison demands at least one character between
    // prefix and suffix. What stands there is not checked.
    return name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".bak");
}

fs::path database_path() { return app_data_dir() / std::string(kDatabaseFileName); }

Error database_corrupt(std::string_view detail) {
    return Error(std::string(kDatabaseCorruptCode),
                 std::string(kCorruptPrefix) + std::string(detail));
}

std::optional<std::string> database_corrupt_detail(const Error& e) {
    if (e.code() != kDatabaseCorruptCode || !e.text().starts_with(kCorruptPrefix)) {
        return std::nullopt;
    }
    return e.text().substr(kCorruptPrefix.size());
}

Result<std::int32_t> read_user_version(Connection& c) {
    auto st = TRY(c.prepare_cached("PRAGMA user_version"));
    if (!TRY(st->step())) return fail("PRAGMA user_version returned no rows");
    // SQLite stores this value as a signed 32-bit number, so the cast loses nothing. A database
    // that was never stamped reads as 0.
    return static_cast<std::int32_t>(st->get_i64(0));
}

CopySortKey copy_sort_key(const fs::path& path) {
    // All 128 bits set: the key of names without a usable number, which puts them after the
    // stamped ones.
    constexpr CopySortKey kMax = ~CopySortKey{0};
    std::string name = path.filename().string();
    if (!name.ends_with(".bak")) return kMax;
    name.resize(name.size() - 4);
    const auto dash = name.rfind('-');
    // "vellumora.db.premigrate-v56-1500.bak" gives "1500" and so the key 1500. A name without "-"
    // is read whole, so "42.bak" gives 42.
    std::string_view digits = dash == std::string::npos ? std::string_view(name)
                                                        : std::string_view(name).substr(dash + 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return kMax;
    CopySortKey value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return kMax;
        const auto d = static_cast<CopySortKey>(ch - '0');
        // Checks before multiplying, since unsigned overflow would wrap silently. Were the maximum
        // 255, a value of 25 could take the digit 5 (250 / 10 = 25) but not 6 (249 / 10 = 24).
        if (value > (kMax - d) / 10) return kMax;
        value = value * 10 + d;
    }
    return value;
}

Result<DbPool> open_database(const fs::path& db_path, PoolOptions options) {
    // A named local, so the lock lasts until the inner call has returned.
    const auto lock = DatabaseLock::acquire(db_path);
    return open_database(db_path, lock, options);
}

Result<DbPool> open_database(const fs::path& db_path, const DatabaseLock&, PoolOptions options) {
    const std::string path = db_path.string();

    // 1. A damaged file is reported before anything writes to it.
    if (auto damaged = probe_for_damage(path)) return fail(std::move(*damaged));

    // 2. The stored schema version.
    std::int32_t version = 0;
    {
        auto conn = Connection::open(path, kOpenFlags);
        if (!conn) {
            return fail(
                Error::wrap(fmt::format("open {} to read schema version", path), conn.error()));
        }
        version = TRY(read_user_version(**conn));
    }

    // 3, 4. An older file with tables is copied before anything changes it.
    std::optional<fs::path> copy;
    if (version < schema::kSchemaVersion) {
        std::int64_t tables = 0;
        {
            auto conn = Connection::open(path, kOpenFlags);
            if (!conn) {
                return fail(
                    Error::wrap(fmt::format("open {} to check for data", path), conn.error()));
            }
            // SQLite's own tables, such as the sqlite_sequence that AUTOINCREMENT brings, do not
            // count as data worth copying.
            tables = TRY((*conn)->query_scalar<std::int64_t>(
                             "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT "
                             "LIKE 'sqlite_%'"))
                         .value_or(0);
        }
        if (tables >= 1) {
            std::int32_t copy_version = 0;
            {
                auto conn = Connection::open(path, kOpenFlags);
                if (!conn)
                    return fail(Error::wrap(fmt::format("open {} for backup", path), conn.error()));
                // Folds the write-ahead log into the main file so the byte copy holds everything.
                (void)(*conn)->exec("PRAGMA wal_checkpoint(TRUNCATE);");
                // Used in the copy's name alone, so a failed read gives "v0" and does not stop the
                // copy.
                copy_version = read_user_version(**conn).value_or(0);
            }
            fs::path name =
                fmt::format("{}.premigrate-v{}-{}.bak", path, copy_version, wall_clock_ms());
            if (auto r = copy_file_replacing(db_path, name); !r) {
                return fail(Error::wrap(fmt::format("snapshot copy of {}", path), r.error()));
            }
            // Runs after the new copy is in place, so that it counts among the three kept.
            prune_copies(db_path);
            copy = std::move(name);
        }
    }

    // 6. The pool.
    auto pool = DbPool::create(db_path, options);
    if (!pool) return fail(Error::wrap("db pool", pool.error()));

    // 7.
    if (version >= schema::kSchemaVersion) {
        index_for_search(*pool);
        return std::move(*pool);
    }

    // 8. Migrate and stamp the version.
    auto migrated = [&]() -> Result<void> {
        // The stamp follows the last step. If the process dies in between, the old version is
        // still stored and the next opening runs the repeatable steps again.
        TRY(migrate(*pool));
        auto conn = TRY(db_conn(*pool));
        TRY(conn->exec(fmt::format("PRAGMA user_version = {};", schema::kSchemaVersion)));
        return {};
    }();
    if (migrated) {
        index_for_search(*pool);
        return std::move(*pool);
    }

    // 9. Put the copy back.
    *pool = DbPool{};
    // No copy exists when the file had no tables, as with a new one; the migration's error then
    // goes out unchanged.
    if (!copy) return fail(std::move(migrated.error()));
    std::error_code ignored;
    // These files belong to the database being replaced. Left in place, SQLite could apply the
    // failed migration's log to the restored file.
    fs::remove(path + "-wal", ignored);
    fs::remove(path + "-shm", ignored);
    // The copy is read, not moved, so it remains beside the database whether or not the restore
    // succeeds.
    if (auto r = copy_file_replacing(*copy, db_path); !r) {
        return fail(Error::wrap("restoring DB after a failed migration",
                                Error::wrap("restore copy failed", r.error())));
    }
    return fail(Error::wrap("migration failed; database restored from the pre-migrate backup",
                            migrated.error()));
}

}  // namespace vellumora::schema
