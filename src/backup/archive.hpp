#pragma once
// Backup archives as files: writing one, reading one back, and checking a finished one; and the
// pieces the restore and the automatic backups share with the writer (the maintenance lock, the
// work folder, the step hook, cancellation).
//
// Archive layout, in entry order: "vellumora.db" (a consistent snapshot taken with SQLite's
// online backup), "voice_profile.json", "recordings/..." and "card_media/..." (full backups
// only), and "manifest.json" last. Deflate level 6, one entry time for all entries (the
// writer's start, UTC), mode 0644.
//
// Archives are written under a temporary name, checked, and only then given their final name, so
// a run that fails or is killed never leaves a partial archive under a backup's name. Files are
// streamed: neither writing nor checking holds a whole entry in memory. Restores and automatic
// backups are serialised by one lock (in this process and across processes). Everything here
// blocks; call it from a blocking-work thread or a command task.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

struct zip;
struct zip_file;

namespace vellumora::db {
class DbPool;
}

namespace vellumora::backup {

inline constexpr std::string_view kBackupSchema = "vellumora-backup-v1";
inline constexpr std::string_view kBackupAppVersion = "0.1.0";
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kDatabaseName = "vellumora.db";
inline constexpr std::string_view kVoiceProfileName = "voice_profile.json";
// The folders a full backup takes whole, in archive order.
inline constexpr std::string_view kMediaFolders[] = {"recordings", "card_media"};
// The work folders of backups in the data folder: kWorkFolderPrefix + pid + "_" + sequence.
inline constexpr std::string_view kWorkFolderPrefix = ".backup_work_";
// The folder of the cache folder where archives are written before they take their name (when it
// lies on the destination's file system), so that a killed backup leaves nothing in the folder
// the learner chose. Names: kPendingArchivePrefix + pid + "-" + random letters.
inline constexpr std::string_view kPendingArchiveFolder = "pending-backups";
inline constexpr std::string_view kPendingArchivePrefix = "backup-";
// The buffer through which the check of a finished archive reads every entry.
inline constexpr std::size_t kVerifyBufferBytes = 64 * 1024;

struct BackupResult {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    std::vector<std::string> included;
};
void to_json(nlohmann::ordered_json& j, const BackupResult& r);

// The content of "manifest.json".
struct Manifest {
    std::string schema;
    std::string app_version;
    std::uint64_t created_at_unix = 0;
    std::vector<std::string> entries;
};

// The manifest read strictly from its whole text: the object form (keys in any order, unknown
// keys skipped, a repeated one refused) or the array of the four values in order; every error
// ends with " at line L column C". The schema tag is not checked here.
[[nodiscard]] Result<Manifest> parse_backup_manifest(std::string_view text);

// The data folder; fails with "Cannot resolve app data dir: ..." when there is none.
[[nodiscard]] Result<std::filesystem::path> resolve_app_data_dir();

// "PRAGMA wal_checkpoint(TRUNCATE);" on one pooled connection.
[[nodiscard]] Result<void> checkpoint_wal(const db::DbPool& pool);

// Writes one archive of `data` to `destination` (replacing a file there only once the new
// archive is complete and checked). The archive is written in the cache folder's
// kPendingArchiveFolder when that lies on the destination's file system, else beside the
// destination. With include_media false the two media folders are left out (automatic backups).
// Fails with "vellumora.db not found", "Create archive failed: ..." (also for an empty
// destination and for a folder), "open ...", "copy ...", "read_dir ...", "Write manifest failed:
// ...", "Finalize archive failed: ..."; on failure the destination is as it was and no temporary
// file is left.
[[nodiscard]] Result<BackupResult> write_backup(const std::filesystem::path& data,
                                                const std::filesystem::path& destination,
                                                bool include_media);

// Builds a complete, checked archive of `data` at `archive` (an existing empty file), with the
// database snapshot taken in `work`. With `verify_all` every entry's bytes are read back against
// their checksums, else only the central directory and the manifest. Returns the included list.
// A stop request ends it early with cancelled_error(); the caller removes the file.
[[nodiscard]] Result<std::vector<std::string>> build_archive(const std::filesystem::path& data,
                                                             const std::filesystem::path& archive,
                                                             const std::filesystem::path& work,
                                                             bool include_media, bool verify_all,
                                                             std::stop_token stop = {});

// Removes the archives that killed backups left in the cache folder's kPendingArchiveFolder
// (those of processes that no longer run). For the start, before any backup runs.
void remove_stale_pending_archives();

// Reopens a finished archive and checks it: the central directory, the database first and the
// manifest last and readable, and (with `read_all`) every entry's bytes against its checksum,
// streamed through one buffer of kVerifyBufferBytes. Fails with "Finalize archive failed: ...",
// or with cancelled_error() on a stop request.
[[nodiscard]] Result<void> verify_archive(const std::filesystem::path& archive, bool read_all,
                                          std::stop_token stop = {});

// A backup archive opened for reading. One owner, one thread at a time.
class ArchiveReader {
  public:
    // Fails with "Open archive: ..." when the file cannot be opened or is not a regular file (a
    // pipe is refused without waiting for a writer) and "Invalid archive: ..." when it is not a
    // readable ZIP archive.
    [[nodiscard]] static Result<ArchiveReader> open(const std::filesystem::path& path);
    ArchiveReader(ArchiveReader&& other) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) = delete;
    ~ArchiveReader();

    // The manifest as a restore requires it: "manifest.json missing — not a valid backup",
    // "Read manifest: ...", "Parse manifest: ...", "Backup schema mismatch: expected ..., got
    // ...".
    [[nodiscard]] Result<void> check_manifest() const;
    [[nodiscard]] std::uint64_t entry_count() const;
    // The entry's name as stored; the library's error text when it cannot be read.
    [[nodiscard]] Result<std::string> entry_name(std::uint64_t index) const;
    // The sizes the archive states for an entry: unpacked and packed bytes.
    struct EntrySizes {
        std::uint64_t size = 0;
        std::uint64_t compressed = 0;
    };
    [[nodiscard]] Result<EntrySizes> entry_sizes(std::uint64_t index) const;

    // One entry's decompressed bytes, read piece by piece; the checksum is compared when the
    // last piece has been read.
    class Entry {
      public:
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&&) = delete;
        ~Entry();
        // Up to `size` bytes into `buffer`; 0 at the end; the library's error text on failure.
        [[nodiscard]] Result<std::size_t> read(char* buffer, std::size_t size);

      private:
        friend class ArchiveReader;
        explicit Entry(zip_file* f) : file(f) {}
        zip_file* file;
    };
    // Fails with the library's error text.
    [[nodiscard]] Result<Entry> open_entry(std::uint64_t index) const;

  private:
    explicit ArchiveReader(zip* z) : za(z) {}
    zip* za;
};

// ---- shared by the backup modules

// Whole seconds since 1970 (0 before it).
[[nodiscard]] std::int64_t unix_now_secs();

// The error of work ended by a stop request: code "Cancelled".
[[nodiscard]] Error cancelled_error();
[[nodiscard]] bool is_cancelled(const Error& e);

// The lock that serialises backups, automatic backups and restores: a mutex within this process
// and an flock on data/".backup.lock" across processes.
class MaintenanceLock {
  public:
    // Waits for the lock. The file lock is best effort: without it the mutex still serialises
    // this process.
    [[nodiscard]] static MaintenanceLock acquire(const std::filesystem::path& data);
    // Takes the lock only if nobody holds it.
    [[nodiscard]] static std::optional<MaintenanceLock> try_acquire(
        const std::filesystem::path& data);
    MaintenanceLock(MaintenanceLock&& other) noexcept;
    MaintenanceLock& operator=(MaintenanceLock&&) = delete;
    ~MaintenanceLock();

  private:
    MaintenanceLock() = default;
    std::unique_lock<std::mutex> guard;
    int fd = -1;
};

// A private folder for one operation's temporary files, removed with them when it goes. A
// killed process leaves it behind; finish_interrupted_restore removes it at the next start.
class WorkDir {
  public:
    [[nodiscard]] static Result<WorkDir> create(const std::filesystem::path& data);
    WorkDir(WorkDir&& other) noexcept;
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir();
    [[nodiscard]] const std::filesystem::path& path() const { return dir; }

  private:
    WorkDir() = default;
    std::filesystem::path dir;
};

// A test seam: called with a short name at every step that writes to disk (and repeatedly while
// an archive is being written), so a test can stop the process at a chosen point. Empty: off.
void set_step_hook(std::function<void(std::string_view)> hook);
// Calls the hook, when one is set.
void step(std::string_view name);

}  // namespace vellumora::backup
