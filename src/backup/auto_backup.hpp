#pragma once
// The daily automatic backups: when one is due, the integrity check that guards it, compaction
// of a mostly empty database, the archive without media under a fresh name in "auto_backups",
// and retention of the newest five. Runs can be stopped early (the program's exit does so after
// a short wait): a stopped run leaves no archive and no temporary file, so the next start tries
// again. Everything here blocks; call it from a blocking-work thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::backup {

inline constexpr std::string_view kAutoBackupFolder = "auto_backups";
inline constexpr std::string_view kAutoBackupPrefix = "vellumora-auto-";
inline constexpr std::string_view kAutoBackupSuffix = ".zip";
inline constexpr std::size_t kAutoBackupsKept = 5;
// A backup is due when the newest automatic one is older than this.
inline constexpr std::int64_t kAutoBackupMaxAgeMs = 86'399'999;

struct AutoBackupOutcome {
    // EmptyLibrary: the database holds none of the learner's data, so nothing is written. A
    // library that came back empty (its file was lost) must not push the good backups out.
    enum class Kind { Written, NotDue, IntegrityFailed, EmptyLibrary } kind = Kind::NotDue;
    std::filesystem::path path;  // Written
    std::string answer;          // IntegrityFailed: the integrity check's answer
};

// The number of an automatic backup's file name ("vellumora-auto-" + signed decimal + ".zip").
[[nodiscard]] std::optional<std::int64_t> auto_backup_number(std::string_view file_name);
// Whether retention considers the name: valid UTF-8, the prefix and the suffix.
[[nodiscard]] bool auto_backup_name_filter(std::string_view file_name);
// The automatic backup with the greatest number, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> newest_auto_backup(
    const std::filesystem::path& data);
// Keeps the kAutoBackupsKept greatest names (byte order) among those the filter accepts.
void prune_auto_backups(const std::filesystem::path& folder);

// Whether the database holds none of the learner's data: no table holds a row, apart from the
// settings, the built-in card types, the sentinel library rows and the full-text indexes.
[[nodiscard]] Result<bool> library_is_empty(const db::DbPool& pool);

// Nothing when healthy, else the quick check's answer; fails with "integrity probe failed: ...".
// A stop request interrupts the check.
[[nodiscard]] Result<std::optional<std::string>> integrity_probe(const db::DbPool& pool,
                                                                 std::stop_token stop = {});
struct PageCounts {
    std::int64_t pages = 0;
    std::int64_t free = 0;
};
[[nodiscard]] Result<PageCounts> read_page_counts(const db::DbPool& pool);
// Whether a VACUUM is due: at least 1000 free pages and a free share of at least a quarter.
[[nodiscard]] bool vacuum_due(PageCounts counts);
struct VacuumSizes {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};
// A stop request interrupts the VACUUM, which then leaves the database as it was.
[[nodiscard]] Result<std::optional<VacuumSizes>> maybe_vacuum(const db::DbPool& pool,
                                                              const std::filesystem::path& db,
                                                              std::stop_token stop = {});

// One automatic backup: integrity check, compaction when due, checkpoint, archive without media
// under a name not yet taken, retention. Never NotDue; EmptyLibrary (nothing written or pruned)
// for a library without data. A stop request ends it with
// cancelled_error() (archive.hpp) before anything is published or pruned.
[[nodiscard]] Result<AutoBackupOutcome> run_auto_backup(const std::filesystem::path& data,
                                                        const db::DbPool& pool,
                                                        std::stop_token stop = {});
// The start-up run: NotDue when the newest automatic backup is less than 24 hours older than
// `now_ms` (or in the future), else run_auto_backup.
[[nodiscard]] Result<AutoBackupOutcome> startup_auto_backup(const std::filesystem::path& data,
                                                            const db::DbPool& pool,
                                                            std::int64_t now_ms,
                                                            std::stop_token stop = {});
// An automatic backup regardless of age (the scheduled database-backup job).
[[nodiscard]] Result<AutoBackupOutcome> auto_backup_now(const db::DbPool& pool);
// Blocking work for the start: runs startup_auto_backup on the data folder and logs the outcome
// (a stopped run at info level: the next start tries again).
void startup_auto_backup_task(const db::DbPool& pool, const std::filesystem::path& data,
                              std::stop_token stop = {});

}  // namespace vellumora::backup
