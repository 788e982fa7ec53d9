#include "host/recovery.hpp"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "backup/restore.hpp"
#include "core/logging.hpp"
#include "platform/dialogs.hpp"
#include "schema/open.hpp"

namespace vellumora::host {
namespace {

constexpr const char* kLog = "vellumora";
constexpr std::string_view kEarlierDate = "an earlier date";

}  // namespace

std::string backup_date_text(std::string_view file_name) {
    auto ms = backup::auto_backup_number(file_name);
    if (!ms) return std::string(kEarlierDate);
    // Floor division, so times before 1970 land in the right second.
    std::int64_t secs = *ms / 1000;
    if (*ms % 1000 < 0) --secs;
    if (secs < std::numeric_limits<time_t>::min() || secs > std::numeric_limits<time_t>::max()) {
        return std::string(kEarlierDate);
    }
    const auto t = static_cast<time_t>(secs);
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::string(kEarlierDate);
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 0 || year > 9999) return std::string(kEarlierDate);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min);
}

Result<void> run_startup_recovery(const std::filesystem::path& data) {
    backup::remove_stale_pending_archives();
    return backup::finish_interrupted_restore(data);
}

std::optional<std::string> empty_database_detail(const std::filesystem::path& data) {
    std::error_code ec;
    const auto db = data / schema::kDatabaseFileName;
    if (!std::filesystem::is_regular_file(db, ec) || std::filesystem::file_size(db, ec) != 0 ||
        ec) {
        return std::nullopt;
    }
    if (!backup::newest_auto_backup(data)) return std::nullopt;
    return std::string("the database file is empty (0 bytes)");
}

int report_damaged_database(const std::filesystem::path& data, std::string_view detail,
                            platform::Dialogs& dialogs) {
    logging::error(kLog, "database is damaged: {}", detail);
    auto newest = backup::newest_auto_backup(data);
    if (!newest) {
        const auto path = data / schema::kDatabaseFileName;
        dialogs.message({"Cannot open your data",
                         fmt::format("Your data file is damaged and there is no backup to restore "
                                     "from.\n\n{}\n\nThe file is at:\n{}",
                                     detail, path.string()),
                         platform::MessageIcon::Error,
                         {}});
        return kRecoveryExitCode;
    }
    const std::string when = backup_date_text(newest->filename().native());
    auto answer = dialogs.message(
        {"Restore from backup?",
         fmt::format("Your data file is damaged and cannot be opened.\n\nYou can restore the "
                     "backup from {}. Anything you did after that will not be in it. Your current "
                     "file is kept alongside the restored one.\n\n{}",
                     when, detail),
         platform::MessageIcon::Error,
         {"Restore", "Quit"}});
    if (answer != std::optional<std::size_t>{0}) return kRecoveryExitCode;

    auto restored = backup::restore_backup(data, *newest, nullptr);
    if (restored) {
        dialogs.message({"Backup restored",
                         "Your data has been restored. Please start the app again.",
                         platform::MessageIcon::Info,
                         {}});
    } else {
        logging::error(kLog, "restore failed: {}", restored.error().text());
        dialogs.message(
            {"Restore failed",
             fmt::format("The backup could not be restored.\n\n{}", restored.error().text()),
             platform::MessageIcon::Info,
             {}});
    }
    return kRecoveryExitCode;
}

std::optional<int> recover_or_exit(const Error& open_error, const std::filesystem::path& data,
                                   platform::Dialogs& dialogs) {
    auto detail = schema::database_corrupt_detail(open_error);
    if (!detail) return std::nullopt;
    return report_damaged_database(data, *detail, dialogs);
}

}  // namespace vellumora::host
