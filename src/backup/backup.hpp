#pragma once
// Backup archives of the learner's data: writing one (full or automatic), restoring one, the
// daily automatic backups with their integrity check, compaction and retention, and finishing a
// restore that was interrupted.
//
// Archive layout, in entry order: "vellumora.db" (a consistent snapshot taken with SQLite's
// online backup), "voice_profile.json", "recordings/..." and "card_media/..." (full backups
// only), and "manifest.json" last. Deflate level 6, one entry time for all entries (the
// writer's start, UTC), mode 0644.
//
// Archives are written under a temporary name, checked, and only then given their final name, so
// a run that fails or is killed never leaves a partial archive under a backup's name. Restores
// and automatic backups are serialised by one lock (in this process and across processes).
// Everything here blocks; call it from a blocking-work thread or a command task.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora {
class App;
namespace db {
class DbPool;
}
}  // namespace vellumora

namespace vellumora::backup {

inline constexpr std::string_view kBackupSchema = "vellumora-backup-v1";
inline constexpr std::string_view kBackupAppVersion = "0.1.0";
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kAutoBackupFolder = "auto_backups";
inline constexpr std::string_view kAutoBackupPrefix = "vellumora-auto-";
inline constexpr std::string_view kAutoBackupSuffix = ".zip";
inline constexpr std::size_t kAutoBackupsKept = 5;
// A backup is due when the newest automatic one is older than this.
inline constexpr std::int64_t kAutoBackupMaxAgeMs = 86'399'999;
// What every checkout answers once a restore has closed the database.
inline constexpr std::string_view kClosedForRestore =
    "The database was closed for a restore from a backup; restart Vellumora to use the restored "
    "data.";

struct BackupResult {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    std::vector<std::string> included;
};
void to_json(nlohmann::ordered_json& j, const BackupResult& r);

struct RestoreResult {
    std::uint64_t entries_restored = 0;
    std::string previous_state_at;
    bool requires_restart = true;
};
void to_json(nlohmann::ordered_json& j, const RestoreResult& r);

// What restore_backup did: the folder holding the replaced items, and the files unpacked.
struct RestoreOutcome {
    std::filesystem::path pre_restore;
    std::uint64_t files = 0;
};

struct AutoBackupOutcome {
    enum class Kind { Written, NotDue, IntegrityFailed } kind = Kind::NotDue;
    std::filesystem::path path;  // Written
    std::string answer;          // IntegrityFailed: the integrity check's answer
};

// The data folder; fails with "Cannot resolve app data dir: ..." when there is none.
[[nodiscard]] Result<std::filesystem::path> resolve_app_data_dir();

// "PRAGMA wal_checkpoint(TRUNCATE);" on one pooled connection.
[[nodiscard]] Result<void> checkpoint_wal(const db::DbPool& pool);

// Writes one archive of `data` to `destination` (replacing a file there only once the new
// archive is complete and checked). With include_media false the two media folders are left
// out (automatic backups). Fails with "vellumora.db not found", "Create archive failed: ...",
// "open ...", "copy ...", "read_dir ...", "Write manifest failed: ...", "Finalize archive
// failed: ..."; on failure the destination is as it was.
[[nodiscard]] Result<BackupResult> write_backup(const std::filesystem::path& data,
                                                const std::filesystem::path& destination,
                                                bool include_media);

// The command body: checkpoint, then a full backup of the data folder to `dest`.
[[nodiscard]] Result<BackupResult> backup_create(const db::DbPool& pool,
                                                 const std::filesystem::path& dest);

// Replaces the backup items of `data` with those of the archive. Every entry is checked before
// anything is unpacked: only "vellumora.db" (and its "-wal"/"-shm"), "voice_profile.json" and
// files below "recordings/" and "card_media/" are accepted, judged after "." and ".." are
// resolved; anything else refuses the whole archive and changes nothing. The current items go
// to a new ".pre_restore_{ts}" folder that is never reused. When `pool` is given it is
// quiesced (checkouts refused with kClosedForRestore) before any file is moved; the restored
// data takes effect at the next start. A restore killed while moving files is completed by
// finish_interrupted_restore at the next start.
[[nodiscard]] Result<RestoreOutcome> restore_backup(const std::filesystem::path& data,
                                                    const std::filesystem::path& archive,
                                                    db::DbPool* pool);

// To run at start, before the database is opened: completes a restore that stopped while moving
// files (its journal says which moves remain; the staged files are moved into place), then
// removes what killed backups and restores left behind (work folders, temporary archives, staging
// folders of restores that never started moving, empty pre-restore folders). Never touches a
// pre-restore folder that holds anything.
[[nodiscard]] Result<void> finish_interrupted_restore(const std::filesystem::path& data);

// The number of an automatic backup's file name ("vellumora-auto-" + signed decimal + ".zip").
[[nodiscard]] std::optional<std::int64_t> auto_backup_number(std::string_view file_name);
// Whether retention considers the name: valid UTF-8, the prefix and the suffix.
[[nodiscard]] bool auto_backup_name_filter(std::string_view file_name);
// The automatic backup with the greatest number, or nothing.
[[nodiscard]] std::optional<std::filesystem::path> newest_auto_backup(
    const std::filesystem::path& data);
// Keeps the kAutoBackupsKept greatest names (byte order) among those the filter accepts.
void prune_auto_backups(const std::filesystem::path& folder);

// Nothing when healthy, else the quick check's answer; fails with "integrity probe failed: ...".
[[nodiscard]] Result<std::optional<std::string>> integrity_probe(const db::DbPool& pool);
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
[[nodiscard]] Result<std::optional<VacuumSizes>> maybe_vacuum(const db::DbPool& pool,
                                                              const std::filesystem::path& db);

// One automatic backup: integrity check, compaction when due, checkpoint, archive without media
// under a name not yet taken, retention. Never NotDue.
[[nodiscard]] Result<AutoBackupOutcome> run_auto_backup(const std::filesystem::path& data,
                                                        const db::DbPool& pool);
// The start-up run: NotDue when the newest automatic backup is less than 24 hours older than
// `now_ms` (or in the future), else run_auto_backup.
[[nodiscard]] Result<AutoBackupOutcome> startup_auto_backup(const std::filesystem::path& data,
                                                            const db::DbPool& pool,
                                                            std::int64_t now_ms);
// An automatic backup regardless of age (the scheduled database-backup job).
[[nodiscard]] Result<AutoBackupOutcome> auto_backup_now(const db::DbPool& pool);
// Blocking work for the start: looks up AppState, runs startup_auto_backup and logs the outcome.
void startup_auto_backup_task(App& app);

// A test seam: called with a short name at every step that writes to disk (and repeatedly while
// an archive is being written), so a test can stop the process at a chosen point. Empty: off.
void set_step_hook(std::function<void(std::string_view)> hook);

}  // namespace vellumora::backup
