#pragma once
// What the start-up does with its data folder around opening the database: finishing an
// interrupted restore before the open, and, when the database turns out to be damaged, telling
// the user and offering the newest automatic backup. Runs on the main thread, before any state
// object is registered.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::platform {
class Dialogs;
}

namespace vellumora::host {

// The exit code of every path through the damaged-database recovery.
inline constexpr int kRecoveryExitCode = 1;

// "%Y-%m-%d %H:%M" in local time for an automatic backup's file name ("vellumora-auto-{ms}.zip"),
// or "an earlier date" when the name has no number or the number is no representable date.
[[nodiscard]] std::string backup_date_text(std::string_view file_name);

// Before open_database: completes a restore that was interrupted and clears what killed backups
// left behind (in the data folder and the cache folder). An error means the data folder is half
// restored and must not be opened.
[[nodiscard]] Result<void> run_startup_recovery(const std::filesystem::path& data);

// A database file cut to 0 bytes opens as a new, empty library. With automatic backups at hand
// that is damage, not a first start: the detail to show the user, or none (no such file, a file
// with content, or no automatic backup).
[[nodiscard]] std::optional<std::string> empty_database_detail(const std::filesystem::path& data);

// Tells the user that the database cannot be opened (`detail` is SQLite's message), offers the
// newest automatic backup if there is one and restores it when the user agrees, then reports the
// outcome. Blocks on the dialogs. Returns the exit code (always 1); the caller ends the process.
[[nodiscard]] int report_damaged_database(const std::filesystem::path& data,
                                          std::string_view detail, platform::Dialogs& dialogs);

// For the setup sequence: when `open_error` is the DatabaseCorrupt error, runs
// report_damaged_database and returns its exit code; for any other error, nothing.
[[nodiscard]] std::optional<int> recover_or_exit(const Error& open_error,
                                                 const std::filesystem::path& data,
                                                 platform::Dialogs& dialogs);

}  // namespace vellumora::host
