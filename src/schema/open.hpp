#pragma once
// Opening the main database: recognising a damaged file, the pre-migration copy, the pool, the
// migration to the current schema version and putting the copy back when the migration fails.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "core/result.hpp"
#include "db/pool.hpp"

namespace vellumora::db {
class Connection;
}  // namespace vellumora::db

namespace vellumora::schema {

inline constexpr std::string_view kDatabaseFileName = "vellumora.db";
// The error code of a file SQLite reports as damaged or as not a database.
inline constexpr std::string_view kDatabaseCorruptCode = "DatabaseCorrupt";
// How many pre-migration copies are kept beside the database.
inline constexpr std::size_t kPremigrateCopiesKept = 3;

// Whether a file of the data folder is one of the database's copies made before a migration:
// "vellumora.db.premigrate-v{version}-{ms}.bak".
[[nodiscard]] bool is_premigrate_copy_name(std::string_view name);

// The main database file: "vellumora.db" in the data folder.
[[nodiscard]] std::filesystem::path database_path();

// The DatabaseCorrupt error: code "DatabaseCorrupt", text "database file is damaged: {detail}".
[[nodiscard]] Error database_corrupt(std::string_view detail);
// The `detail` of a DatabaseCorrupt error, or nullopt for any other error.
[[nodiscard]] std::optional<std::string> database_corrupt_detail(const Error& e);

// The lock a process holds while it opens the database: an flock on "{path}.lock" beside the
// file. Creating, probing, copying, migrating and putting back the file happen under it, so a
// second process starting at the same time waits and then finds the finished database instead
// of meeting a half-made one (and never judges one another process is writing as damaged).
// Released when it goes; the lock file stays. Safe from any thread.
class DatabaseLock {
  public:
    // Waits for the lock as long as another process holds it, saying so in the log. When the
    // lock file cannot be opened (a folder that cannot be written), nothing is held and the
    // reason is logged: the database cannot be written there either.
    [[nodiscard]] static DatabaseLock acquire(const std::filesystem::path& db);
    // The lock file of the database at `db`.
    [[nodiscard]] static std::filesystem::path lock_path(const std::filesystem::path& db);

  private:
    DatabaseLock() = default;
    UniqueFd fd;
};

// Opens `path` as the main database and returns its pool, migrated to the current schema.
// - A file SQLite calls damaged or not a database gives DatabaseCorrupt and is never written.
// - A file at version 57 or above is used as it is (no copy, no migration).
// - An older file that holds tables is first copied byte for byte to
//   "{path}.premigrate-v{version}-{ms}.bak"; only the newest three such copies are kept.
// - After a successful migration the file is stamped with version 57. When the migration fails,
//   the copy is put back in place of the database and the error says so.
// - The trigram indexes of global search (search/search_index) are then made, for a file without
//   them, or caught up; a failure there is logged and the database opened all the same.
// Runs once, on the main thread, before any other user of the database in this process exists;
// other processes may be opening or using the same file. Takes the DatabaseLock of `path` for
// the whole of its work.
[[nodiscard]] Result<db::DbPool> open_database(const std::filesystem::path& path,
                                               db::PoolOptions options = {});
// The same for a caller that already holds the lock of `path` (taking it again would wait on
// itself).
[[nodiscard]] Result<db::DbPool> open_database(const std::filesystem::path& path,
                                               const DatabaseLock& held,
                                               db::PoolOptions options = {});

// "PRAGMA user_version" of the connection.
[[nodiscard]] Result<std::int32_t> read_user_version(db::Connection& c);

// The sort key of one pre-migration copy: the unsigned number after the last "-" of its file
// name without ".bak" (one leading "+" allowed); the largest value when the name does not end
// with ".bak", nothing follows the "-", the text is not all digits or the number does not fit.
__extension__ typedef unsigned __int128 CopySortKey;
[[nodiscard]] CopySortKey copy_sort_key(const std::filesystem::path& path);

}  // namespace vellumora::schema
