#include "backup/backup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "vellumora_lib::backup";
constexpr std::string_view kDbName = "vellumora.db";
constexpr std::string_view kVoiceProfile = "voice_profile.json";
constexpr std::string_view kLockName = ".backup.lock";
constexpr std::string_view kWorkPrefix = ".backup_work_";
constexpr std::string_view kStagingPrefix = ".restore_staging_";
constexpr std::string_view kPrePrefix = ".pre_restore_";
constexpr std::string_view kJournalName = ".restore_journal.json";
constexpr std::uint64_t kMaxEntryBytes = 0xFFFF'FFFFull;
constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;
constexpr std::chrono::milliseconds kQuiesceWait{30'000};

// The items a restore moves aside when they exist, in this order.
constexpr std::string_view kFixedItems[] = {"vellumora.db", "vellumora.db-wal", "vellumora.db-shm",
                                            "voice_profile.json", "recordings"};
// Items that are single files at the top of an archive.
constexpr std::string_view kFileItems[] = {"vellumora.db", "vellumora.db-wal", "vellumora.db-shm",
                                           "voice_profile.json"};
constexpr std::string_view kFolderItems[] = {"recordings", "card_media"};

// ---- small helpers

std::mutex hook_lock;
std::shared_ptr<const std::function<void(std::string_view)>> step_hook;

void step(std::string_view name) {
    std::shared_ptr<const std::function<void(std::string_view)>> h;
    {
        std::scoped_lock guard(hook_lock);
        h = step_hook;
    }
    if (h) (*h)(name);
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

template <class List>
bool contains(const List& list, std::string_view s) {
    return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s, bool* valid = nullptr) {
    std::string out;
    out.reserve(s.size());
    if (valid) *valid = true;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
        bool ok = len != 0 && i + len <= s.size();
        std::uint32_t cp = len == 1   ? c
                           : len == 2 ? (c & 0x1F)
                           : len == 3 ? (c & 0x0F)
                                      : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok && len > 1) {
            const bool overlong =
                (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
            if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        }
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            if (valid) *valid = false;
            ++i;
        }
    }
    return out;
}

std::string path_text(const fs::path& p) { return lossy_utf8(p.native()); }

// Whether the file's metadata can be read (links followed).
bool has_metadata(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::int64_t unix_now_secs() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    return s < 0 ? 0 : s;
}

void fsync_path(const fs::path& p, bool directory) {
    int fd = ::open(p.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Renames without replacing an existing target: false with EEXIST in `err` when it exists.
bool rename_noreplace(const fs::path& from, const fs::path& to, int& err) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    err = errno;
    if (err != EINVAL && err != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link refuses an existing name as well.
    if (::link(from.c_str(), to.c_str()) != 0) {
        err = errno;
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// Writes `text` to `target` through a temporary file, synced before and after the rename.
Result<void> write_file_durably(const fs::path& target, std::string_view text) {
    fs::path tmp = target;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("create {}: {}", path_text(tmp), errno_text(errno)));
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return fail(fmt::format("write {}: {}", path_text(tmp), errno_text(e)));
        }
        done += static_cast<std::size_t>(n);
    }
    (void)::fsync(fd);
    ::close(fd);
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) return fail(fmt::format("rename {}: {}", path_text(tmp), ec.message()));
    fsync_path(target.parent_path(), true);
    return {};
}

// A new folder `data/prefix{ts}` (or with "_2", "_3", ... when taken); never an existing one.
Result<fs::path> create_unique_dir(const fs::path& data, std::string_view prefix, std::int64_t ts) {
    for (int k = 1; k < 10'000; ++k) {
        fs::path p = data / (k == 1 ? fmt::format("{}{}", prefix, ts)
                                    : fmt::format("{}{}_{}", prefix, ts, k));
        if (::mkdir(p.c_str(), 0755) == 0) return p;
        if (errno != EEXIST) return fail(errno_text(errno));
    }
    return fail(errno_text(EEXIST));
}

// The lock that serialises backups, automatic backups and restores: a mutex within this process
// and an flock on data/".backup.lock" across processes.
std::mutex process_lock;

class MaintenanceLock {
  public:
    // Waits for the lock. The file lock is best effort: without it the mutex still serialises
    // this process.
    static MaintenanceLock acquire(const fs::path& data) {
        MaintenanceLock l;
        l.guard = std::unique_lock(process_lock);
        l.fd = ::open((data / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (l.fd >= 0) {
            while (::flock(l.fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
        return l;
    }
    // Takes the lock only if nobody holds it.
    static std::optional<MaintenanceLock> try_acquire(const fs::path& data) {
        MaintenanceLock l;
        l.guard = std::unique_lock(process_lock, std::try_to_lock);
        if (!l.guard.owns_lock()) return std::nullopt;
        l.fd = ::open((data / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (l.fd >= 0 && ::flock(l.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
        return l;
    }
    MaintenanceLock(MaintenanceLock&& o) noexcept
        : guard(std::move(o.guard)), fd(std::exchange(o.fd, -1)) {}
    MaintenanceLock& operator=(MaintenanceLock&&) = delete;
    ~MaintenanceLock() {
        if (fd >= 0) ::close(fd);
    }

  private:
    MaintenanceLock() = default;
    std::unique_lock<std::mutex> guard;
    int fd = -1;
};

// A private folder for one operation's temporary files, removed with them when it goes. A
// killed process leaves it behind; finish_interrupted_restore removes it at the next start.
class WorkDir {
  public:
    static Result<WorkDir> create(const fs::path& data) {
        static std::atomic<std::uint64_t> seq{0};
        WorkDir w;
        w.dir = data / fmt::format("{}{}_{}", kWorkPrefix, ::getpid(), seq.fetch_add(1));
        std::error_code ec;
        fs::remove_all(w.dir, ec);
        if (::mkdir(w.dir.c_str(), 0700) != 0) {
            return fail(fmt::format("create {}: {}", path_text(w.dir), errno_text(errno)));
        }
        return w;
    }
    WorkDir(WorkDir&& o) noexcept : dir(std::exchange(o.dir, {})) {}
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir() {
        if (dir.empty()) return;
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    const fs::path& path() const { return dir; }

  private:
    WorkDir() = default;
    fs::path dir;
};

// ---- the database snapshot

// A consistent copy of the database at `source`, taken in one read transaction with SQLite's
// online backup, so writers on other connections cannot tear it.
Result<void> snapshot_database(const fs::path& source, const fs::path& target) {
    auto src = db::Connection::open(source.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!src) return fail(fmt::format("open {}: {}", path_text(source), src.error().text()));
    auto dst = db::Connection::open(
        target.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!dst) return fail(fmt::format("copy {}: {}", path_text(source), dst.error().text()));
    sqlite3_backup* b = sqlite3_backup_init((*dst)->handle(), "main", (*src)->handle(), "main");
    if (!b) {
        return fail(
            fmt::format("copy {}: {}", path_text(source), sqlite3_errmsg((*dst)->handle())));
    }
    int rc = SQLITE_OK;
    do {
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        return fail(fmt::format("copy {}: {}", path_text(source), sqlite3_errstr(rc)));
    }
    return {};
}

// ---- writing archives

struct EntrySettings {
    time_t mtime = 0;  // local-time value whose broken-down form is the UTC start time
};

// libzip stores an entry's time through localtime(); the value handed to it is shifted so that
// the stored date and time fields read as UTC.
time_t utc_fields_for_zip(time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    utc.tm_isdst = -1;
    time_t shifted = mktime(&utc);
    return shifted == static_cast<time_t>(-1) ? t : shifted;
}

std::string zip_text(zip_t* za) { return zip_strerror(za); }

class ArchiveWriter {
  public:
    ArchiveWriter(zip_t* z, EntrySettings s) : za(z), settings(s) {}
    ~ArchiveWriter() {
        if (za) zip_discard(za);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    Result<void> add_source(zip_source_t* src, const std::string& name) {
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            std::string e = zip_text(za);
            zip_source_free(src);
            return fail(fmt::format("zip start_file({}): {}", name, e));
        }
        auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 ||
            zip_file_set_mtime(za, i, settings.mtime, 0) != 0 ||
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
            return fail(fmt::format("zip start_file({}): {}", name, zip_text(za)));
        }
        return {};
    }

    // One entry with the bytes of `source`. The file is opened here to report an unreadable
    // file by name; libzip streams it when the archive is closed.
    Result<void> add_file_entry(const fs::path& source, const std::string& name) {
        int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(fmt::format("open {}: {}", path_text(source), errno_text(errno)));
        struct stat st {};
        int rc = ::fstat(fd, &st);
        ::close(fd);
        if (rc != 0) return fail(fmt::format("copy {}: {}", path_text(source), errno_text(errno)));
        if (static_cast<std::uint64_t>(st.st_size) > kMaxEntryBytes) {
            return fail(fmt::format("copy {}: {}", path_text(source), "file too large"));
        }
        zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
        if (!src) return fail(fmt::format("copy {}: {}", path_text(source), zip_text(za)));
        return add_source(src, name);
    }

    // Every file below `folder`, in listing order, as prefix/relative/path. A folder met again
    // through a link on the current chain is skipped, so a link loop cannot recurse forever.
    Result<std::uint64_t> add_folder_entries(const fs::path& folder, const std::string& prefix,
                                             std::set<std::pair<dev_t, ino_t>>& chain) {
        struct stat fst {};
        if (::stat(folder.c_str(), &fst) == 0 && !chain.insert({fst.st_dev, fst.st_ino}).second) {
            return std::uint64_t{0};
        }
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return fail(fmt::format("read_dir {}: {}", path_text(folder), ec.message()));
        std::uint64_t count = 0;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path p = it->path();
            const std::string child = prefix + "/" + lossy_utf8(p.filename().native());
            std::error_code sec;
            auto status = fs::status(p, sec);
            if (!sec && fs::is_directory(status)) {
                count += TRY(add_folder_entries(p, child, chain));
            } else if (!sec && fs::is_regular_file(status)) {
                TRY(add_file_entry(p, child));
                ++count;
            }
        }
        if (ec) return fail(fmt::format("read entry: {}", ec.message()));
        chain.erase({fst.st_dev, fst.st_ino});
        return count;
    }

    Result<void> close() {
        zip_register_progress_callback_with_state(
            za, 0.0, [](zip_t*, double, void*) { step("archive:progress"); }, nullptr, nullptr);
        if (zip_close(za) != 0) {
            return fail(fmt::format("Finalize archive failed: {}", zip_text(za)));
        }
        za = nullptr;
        return {};
    }

    zip_t* handle() { return za; }

  private:
    zip_t* za;
    EntrySettings settings;
};

Result<std::string> read_entry_text(zip_t* za, zip_uint64_t index, std::uint64_t limit) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) return fail(zip_text(za));
    std::string out;
    char buf[8192];
    for (;;) {
        zip_int64_t n = zip_fread(f, buf, sizeof buf);
        if (n < 0) {
            std::string e = zip_file_strerror(f);
            zip_fclose(f);
            return fail(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit) {
            zip_fclose(f);
            return fail("entry too large");
        }
    }
    zip_fclose(f);
    return out;
}

// Reopens a finished archive and checks it: the central directory, the manifest last and
// readable, and (with `read_all`) every entry's bytes against its checksum.
Result<void> verify_archive(const fs::path& archive, bool read_all) {
    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string e = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return fail(fmt::format("Finalize archive failed: {}", e));
    }
    auto close = [&] { zip_discard(za); };
    const zip_int64_t n = zip_get_num_entries(za, 0);
    const zip_int64_t m = zip_name_locate(za, std::string(kManifestName).c_str(), 0);
    if (n < 2 || m != n - 1 || zip_name_locate(za, std::string(kDbName).c_str(), 0) != 0) {
        close();
        return fail("Finalize archive failed: the written archive is incomplete");
    }
    for (zip_int64_t i = read_all ? 0 : m; i < n; ++i) {
        auto text = read_entry_text(za, static_cast<zip_uint64_t>(i), ~std::uint64_t{0});
        if (!text) {
            close();
            return fail(fmt::format("Finalize archive failed: {}", text.error().text()));
        }
        if (i == m && !parse_strict(*text)) {
            close();
            return fail("Finalize archive failed: the written manifest cannot be read back");
        }
    }
    close();
    return {};
}

// Builds a complete, checked archive of `data` at `tmp` (a new file name), using `work` for the
// database snapshot. Returns the included list.
Result<std::vector<std::string>> build_archive(const fs::path& data, const fs::path& tmp,
                                               const fs::path& work, bool include_media,
                                               bool verify_all) {
    EntrySettings settings{utc_fields_for_zip(std::time(nullptr))};

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("Create archive failed: {}", errno_text(errno)));
    ::close(fd);
    int zerr = 0;
    zip_t* za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, zerr);
        std::string e = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return fail(fmt::format("Create archive failed: {}", e));
    }
    ArchiveWriter w(za, settings);
    std::vector<std::string> included;

    const fs::path snapshot = work / "snapshot.db";
    step("backup:snapshot");
    TRY(snapshot_database(data / kDbName, snapshot));
    step("backup:snapshot-done");
    TRY(w.add_file_entry(snapshot, std::string(kDbName)));
    included.emplace_back(kDbName);

    if (has_metadata(data / kVoiceProfile)) {
        TRY(w.add_file_entry(data / kVoiceProfile, std::string(kVoiceProfile)));
        included.emplace_back(kVoiceProfile);
    }
    if (include_media) {
        for (std::string_view folder : kFolderItems) {
            std::error_code sec;
            if (!fs::is_directory(data / folder, sec)) continue;
            std::set<std::pair<dev_t, ino_t>> chain;
            auto n = TRY(w.add_folder_entries(data / folder, std::string(folder), chain));
            if (n >= 1) included.push_back(fmt::format("{}/ ({} files)", folder, n));
        }
    }

    OrderedJson manifest;
    manifest["schema"] = kBackupSchema;
    manifest["app_version"] = kBackupAppVersion;
    manifest["created_at_unix"] = static_cast<std::uint64_t>(unix_now_secs());
    manifest["entries"] = included;
    auto text = dump_pretty(manifest);
    if (!text) return fail(fmt::format("Manifest serialize failed: {}", text.error().text()));
    // The buffer must outlive zip_close, which reads it.
    const std::string manifest_text = std::move(*text);
    zip_source_t* src = zip_source_buffer(za, manifest_text.data(), manifest_text.size(), 0);
    if (!src) return fail(fmt::format("Write manifest failed: {}", zip_text(za)));
    if (auto r = w.add_source(src, std::string(kManifestName)); !r) {
        return fail(fmt::format("Write manifest failed: {}", r.error().text()));
    }
    step("backup:close");
    TRY(w.close());
    step("backup:closed");
    fsync_path(tmp, false);
    TRY(verify_archive(tmp, verify_all));
    step("backup:verified");
    return included;
}

BackupResult make_result(const fs::path& path, std::vector<std::string> included) {
    BackupResult r;
    r.path = path_text(path);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    r.bytes = ec ? 0 : size;
    r.entries = included.size();
    r.included = std::move(included);
    return r;
}

Result<BackupResult> write_backup_locked(const fs::path& data, const fs::path& destination,
                                         bool include_media) {
    if (!has_metadata(data / kDbName)) return fail("vellumora.db not found");
    std::error_code ec;
    fs::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    static std::atomic<std::uint64_t> seq{0};
    const fs::path tmp = folder / fmt::format(".{}.partial-{}-{}", destination.filename().native(),
                                              ::getpid(), seq.fetch_add(1));
    auto work = TRY(WorkDir::create(data));
    auto included = build_archive(data, tmp, work.path(), include_media, false);
    if (!included) {
        fs::remove(tmp, ec);
        return fail(std::move(included.error()));
    }
    fs::rename(tmp, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(fmt::format("Finalize archive failed: {}", ec.message()));
    }
    fsync_path(folder, true);
    step("backup:published");
    return make_result(destination, std::move(*included));
}

// ---- restore

struct PlannedEntry {
    zip_uint64_t index = 0;
    std::string name;
    std::vector<std::string> parts;  // after "." and ".." are resolved
    bool folder = false;
};

// Judges one entry name; the error is the text that refuses the archive.
Result<PlannedEntry> judge_entry(std::string_view name) {
    auto suspicious = [&] {
        return fail(fmt::format("Suspicious entry path in archive: {}", name));
    };
    if (name.find('\0') != std::string_view::npos) return suspicious();
    if (name.starts_with('/') || name.starts_with('\\')) return suspicious();
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return suspicious();
    }
    PlannedEntry e;
    e.name = std::string(name);
    e.folder = name.ends_with('/') || name.ends_with('\\');
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view comp = name.substr(start, end - start);
        if (comp == "..") {
            if (e.parts.empty()) return suspicious();
            e.parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            e.parts.emplace_back(comp);
        }
        start = end + 1;
    }
    auto unexpected = [&] { return fail(fmt::format("Unexpected entry in archive: {}", name)); };
    if (e.parts.empty()) {
        if (e.folder) return e;  // the archive's root: nothing to create
        return suspicious();
    }
    const std::string& top = e.parts.front();
    if (contains(kFileItems, top)) {
        if (e.parts.size() != 1 || e.folder) return unexpected();
    } else if (contains(kFolderItems, top)) {
        if (e.parts.size() == 1 && !e.folder) return unexpected();
    } else {
        return unexpected();
    }
    return e;
}

fs::path join(const fs::path& base, const std::vector<std::string>& parts) {
    fs::path p = base;
    for (const auto& c : parts) p /= c;
    return p;
}

Result<std::uint64_t> extract_to_staging(zip_t* za, const std::vector<PlannedEntry>& entries,
                                         const fs::path& staging) {
    std::uint64_t count = 0;
    for (const auto& e : entries) {
        step("restore:extract");
        const fs::path out = join(staging, e.parts);
        std::error_code ec;
        if (e.folder) {
            fs::create_directories(out, ec);
            if (ec) return fail(fmt::format("mkdir {}: {}", path_text(out), ec.message()));
            continue;
        }
        const fs::path parent = out.parent_path();
        fs::create_directories(parent, ec);
        if (ec) return fail(fmt::format("mkdir {}: {}", path_text(parent), ec.message()));
        zip_file_t* zf = zip_fopen_index(za, e.index, 0);
        if (!zf) return fail(fmt::format("Read entry: {}", zip_text(za)));
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            int err = errno;
            zip_fclose(zf);
            return fail(fmt::format("create {}: {}", path_text(out), errno_text(err)));
        }
        auto write_fail = [&](std::string why) {
            zip_fclose(zf);
            ::close(fd);
            return fail(fmt::format("write {}: {}", path_text(out), why));
        };
        char buf[8192];
        for (;;) {
            zip_int64_t n = zip_fread(zf, buf, sizeof buf);
            if (n < 0) return write_fail(zip_file_strerror(zf));
            if (n == 0) break;
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(n)) {
                ssize_t w = ::write(fd, buf + done, static_cast<std::size_t>(n) - done);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return write_fail(errno_text(errno));
                done += static_cast<std::size_t>(w);
            }
        }
        zip_fclose(zf);
        if (::fsync(fd) != 0) {
            int err = errno;
            ::close(fd);
            return fail(fmt::format("write {}: {}", path_text(out), errno_text(err)));
        }
        ::close(fd);
        ++count;
    }
    fsync_path(staging, true);
    return count;
}

// The moves of a restore, written down before the first one so an interrupted restore can be
// completed: first every current item into the pre-restore folder, then every staged item into
// the data folder.
struct MovePlan {
    std::string staging;  // folder names inside the data folder
    std::string pre;
    std::vector<std::string> aside;
    std::vector<std::string> place;
};

OrderedJson plan_json(const MovePlan& p) {
    OrderedJson j;
    j["staging"] = p.staging;
    j["pre"] = p.pre;
    j["aside"] = p.aside;
    j["place"] = p.place;
    return j;
}

bool is_plain_name(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

Result<MovePlan> plan_from_json(std::string_view text) {
    auto j = TRY(parse_strict(text));
    MovePlan p;
    p.staging = TRY(get_string(j, "staging"));
    p.pre = TRY(get_string(j, "pre"));
    for (const char* key : {"aside", "place"}) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_array()) return fail(fmt::format("missing field `{}`", key));
        for (const auto& v : *it) {
            auto s = TRY(as_string(v));
            if (!is_plain_name(s)) return fail(fmt::format("invalid item {}", s));
            (std::string_view(key) == "aside" ? p.aside : p.place).push_back(s);
        }
    }
    if (!is_plain_name(p.staging) || !p.staging.starts_with(kStagingPrefix) ||
        !is_plain_name(p.pre) || !p.pre.starts_with(kPrePrefix)) {
        return fail("invalid folder names");
    }
    return p;
}

bool exists_nofollow(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Carries out the moves that are still to do. Each move is one rename, so the state between two
// moves tells which are done: an item already in the fresh pre-restore folder was moved aside,
// and a staged item no longer in staging was moved into place.
Result<void> apply_moves(const fs::path& data, const MovePlan& plan) {
    const fs::path staging = data / plan.staging;
    const fs::path pre = data / plan.pre;
    for (const auto& item : plan.aside) {
        const fs::path from = data / item, to = pre / item;
        if (exists_nofollow(to) || !exists_nofollow(from)) continue;
        step("restore:aside");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            return fail(fmt::format("Snapshot {} \u2192 {}: {}", path_text(from), path_text(to),
                                    ec.message()));
        }
    }
    fsync_path(pre, true);
    for (const auto& item : plan.place) {
        const fs::path from = staging / item, to = data / item;
        if (!exists_nofollow(from)) continue;
        if (exists_nofollow(to)) {
            // Something took the name after the plan was made: keep it beside the old items.
            int err = 0;
            fs::path keep = pre / item;
            for (int k = 2; !rename_noreplace(to, keep, err); ++k) {
                if (err != EEXIST || k > 1000) {
                    return fail(fmt::format("Snapshot {} \u2192 {}: {}", path_text(to),
                                            path_text(keep), errno_text(err)));
                }
                keep = pre / fmt::format("{}.{}", item, k);
            }
        }
        step("restore:place");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            return fail(
                fmt::format("Move {} \u2192 {}: {}", path_text(from), path_text(to), ec.message()));
        }
    }
    fsync_path(data, true);
    return {};
}

Result<void> finish_journal(const fs::path& data) {
    const fs::path journal = data / kJournalName;
    std::error_code ec;
    if (!exists_nofollow(journal)) return {};
    std::string text;
    {
        std::FILE* f = std::fopen(journal.c_str(), "rb");
        if (!f) return fail(fmt::format("read {}: {}", path_text(journal), errno_text(errno)));
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    auto plan = plan_from_json(text);
    if (!plan) {
        return fail(fmt::format("read {}: {}", path_text(journal), plan.error().text()));
    }
    for (const auto& item : plan->place) {
        if (!exists_nofollow(data / plan->staging / item) && !exists_nofollow(data / item)) {
            logging::error(kLog, "interrupted restore: staged item {} is missing", item);
        }
    }
    TRY(apply_moves(data, *plan));
    fs::remove(journal, ec);
    fsync_path(data, true);
    fs::remove_all(data / plan->staging, ec);
    logging::warn(kLog, "completed an interrupted restore; the previous data is in {}",
                  path_text(data / plan->pre));
    return {};
}

Result<zip_t*> open_archive(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("Open archive: {}", errno_text(errno)));
    ::close(fd);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        std::string e = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return fail(fmt::format("Invalid archive: {}", e));
    }
    return za;
}

Result<void> check_manifest(zip_t* za) {
    const zip_int64_t m = zip_name_locate(za, std::string(kManifestName).c_str(), 0);
    if (m < 0) return fail("manifest.json missing \u2014 not a valid backup");
    zip_file_t* probe = zip_fopen_index(za, static_cast<zip_uint64_t>(m), 0);
    if (!probe) return fail("manifest.json missing \u2014 not a valid backup");
    zip_fclose(probe);
    auto text = read_entry_text(za, static_cast<zip_uint64_t>(m), kMaxManifestBytes);
    if (!text) return fail(fmt::format("Read manifest: {}", text.error().text()));
    bool valid = true;
    (void)lossy_utf8(*text, &valid);
    if (!valid) return fail("Read manifest: stream did not contain valid UTF-8");
    auto parsed = parse_strict(*text);
    if (!parsed) return fail(fmt::format("Parse manifest: {}", parsed.error().text()));
    auto read = [&]() -> Result<std::string> {
        auto schema = TRY(get_string(*parsed, "schema"));
        TRY(get_string(*parsed, "app_version"));
        TRY(get_u64(*parsed, "created_at_unix"));
        auto it = parsed->find("entries");
        if (it == parsed->end()) return fail(missing_field_detail("entries"));
        if (!it->is_array()) return fail(mismatch_detail(*it, "a sequence"));
        for (const auto& v : *it) TRY(as_string(v));
        return schema;
    }();
    if (!read) return fail(fmt::format("Parse manifest: {}", read.error().text()));
    if (*read != kBackupSchema) {
        return fail(
            fmt::format("Backup schema mismatch: expected {}, got {}", kBackupSchema, *read));
    }
    return {};
}

Result<RestoreOutcome> restore_locked(const fs::path& data, zip_t* za, db::DbPool* pool) {
    TRY(check_manifest(za));

    // Every entry is judged before anything is written, so a refused archive changes nothing.
    std::vector<PlannedEntry> entries;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) return fail(fmt::format("Read entry: {}", zip_text(za)));
        if (std::string_view(name) == kManifestName) continue;
        auto e = TRY(judge_entry(name));
        if (e.parts.empty()) continue;
        e.index = static_cast<zip_uint64_t>(i);
        entries.push_back(std::move(e));
    }

    if (exists_nofollow(data / kJournalName)) {
        return fail("A previous restore is unfinished; restart Vellumora to complete it first");
    }

    const std::int64_t ts = unix_now_secs();
    auto staging = create_unique_dir(data, kStagingPrefix, ts);
    if (!staging) return fail(fmt::format("Create staging: {}", staging.error().text()));
    std::error_code ec;
    auto drop_staging = [&] { fs::remove_all(*staging, ec); };
    auto count = extract_to_staging(za, entries, *staging);
    if (!count) {
        drop_staging();
        return fail(std::move(count.error()));
    }
    auto pre = create_unique_dir(data, kPrePrefix, ts);
    if (!pre) {
        drop_staging();
        return fail(fmt::format("Create snapshot dir: {}", pre.error().text()));
    }

    MovePlan plan;
    plan.staging = staging->filename().native();
    plan.pre = pre->filename().native();
    fs::directory_iterator it(*staging, ec);
    if (ec) return fail(fmt::format("read_dir staging: {}", ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(fmt::format("read staging entry: {}", ec.message()));
        plan.place.push_back(it->path().filename().native());
    }
    for (std::string_view item : kFixedItems) {
        if (exists_nofollow(data / item)) plan.aside.emplace_back(item);
    }
    for (const auto& item : plan.place) {
        if (!contains(plan.aside, item) && exists_nofollow(data / item)) plan.aside.push_back(item);
    }

    // Nothing may hold the database files while they move, and nothing may write to the moved
    // ones afterwards.
    if (pool && *pool) {
        if (auto q = pool->quiesce(std::string(kClosedForRestore), kQuiesceWait); !q) {
            drop_staging();
            fs::remove(*pre, ec);
            return fail(fmt::format("Close database for restore: {}", q.error().text()));
        }
    }

    auto text = dump_compact(plan_json(plan));
    if (!text) return fail(std::move(text.error()));
    step("restore:journal");
    TRY(write_file_durably(data / kJournalName, *text));
    step("restore:journal-written");
    TRY(apply_moves(data, plan));
    step("restore:moved");
    fs::remove(data / kJournalName, ec);
    fsync_path(data, true);
    step("restore:journal-removed");
    fs::remove_all(*staging, ec);
    return RestoreOutcome{*pre, *count};
}

// ---- automatic backups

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
        if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return false;
        v = v * 10 - d;
    }
    if (!neg) {
        if (v == std::numeric_limits<std::int64_t>::min()) return false;
        v = -v;
    }
    out = v;
    return true;
}

std::int64_t auto_backup_ms_now() { return unix_now_secs() * 1000; }

Result<std::string> quick_check(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    auto v = TRY(conn->query_scalar<std::string>("PRAGMA quick_check(1)"));
    if (!v) return fail("PRAGMA quick_check returned no rows");
    return *v;
}

Result<void> vacuum_database(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->exec("VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto s = fs::file_size(p, ec);
    return ec ? 0 : s;
}

Result<AutoBackupOutcome> run_auto_backup_locked(const fs::path& data, const db::DbPool& pool) {
    auto probe = TRY(integrity_probe(pool));
    if (probe) return AutoBackupOutcome{AutoBackupOutcome::Kind::IntegrityFailed, {}, *probe};

    auto vac = maybe_vacuum(pool, data / kDbName);
    if (!vac) {
        logging::warn(kLog, "vacuum skipped: {}", vac.error().text());
    } else if (*vac) {
        const double mb = 1'048'576.0;
        const auto before = (*vac)->before, after = (*vac)->after;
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
    if (!has_metadata(data / kDbName)) return fail("vellumora.db not found");

    auto work = TRY(WorkDir::create(data));
    const fs::path tmp = work.path() / "archive.zip";
    TRY(build_archive(data, tmp, work.path(), false, true));

    // The archive gets a backup's name only now, complete and checked, and never one that is
    // taken: a second run within the same second takes the next number.
    fs::path path;
    for (int k = 0;; ++k) {
        path = folder / fmt::format("{}{}{}", kAutoBackupPrefix, n + k, kAutoBackupSuffix);
        int err = 0;
        if (rename_noreplace(tmp, path, err)) break;
        if (err != EEXIST || k >= 1000) {
            return fail(fmt::format("Finalize archive failed: {}", errno_text(err)));
        }
    }
    fsync_path(folder, true);
    step("auto:published");
    prune_auto_backups(folder);
    step("auto:pruned");
    return AutoBackupOutcome{AutoBackupOutcome::Kind::Written, path, {}};
}

}  // namespace

// ---- public

void to_json(OrderedJson& j, const BackupResult& r) {
    j = OrderedJson::object();
    j["path"] = r.path;
    j["bytes"] = r.bytes;
    j["entries"] = r.entries;
    j["included"] = r.included;
}

void to_json(OrderedJson& j, const RestoreResult& r) {
    j = OrderedJson::object();
    j["entries_restored"] = r.entries_restored;
    j["previous_state_at"] = r.previous_state_at;
    j["requires_restart"] = r.requires_restart;
}

void set_step_hook(std::function<void(std::string_view)> hook) {
    std::scoped_lock guard(hook_lock);
    step_hook = hook
                    ? std::make_shared<const std::function<void(std::string_view)>>(std::move(hook))
                    : nullptr;
}

Result<fs::path> resolve_app_data_dir() {
    fs::path data = app_data_dir();
    if (data.empty()) return fail("Cannot resolve app data dir: no home folder");
    return data;
}

Result<void> checkpoint_wal(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

Result<BackupResult> write_backup(const fs::path& data, const fs::path& destination,
                                  bool include_media) {
    auto lock = MaintenanceLock::acquire(data);
    return write_backup_locked(data, destination, include_media);
}

Result<BackupResult> backup_create(const db::DbPool& pool, const fs::path& dest) {
    auto data = TRY(resolve_app_data_dir());
    if (auto r = checkpoint_wal(pool); !r) {
        return fail(fmt::format("DB checkpoint failed: {}", r.error().text()));
    }
    if (!has_metadata(data / kDbName)) return fail("vellumora.db not found");
    return write_backup(data, dest, true);
}

Result<RestoreOutcome> restore_backup(const fs::path& data, const fs::path& archive,
                                      db::DbPool* pool) {
    zip_t* za = TRY(open_archive(archive));
    std::error_code ec;
    fs::create_directories(data, ec);
    auto lock = MaintenanceLock::acquire(data);
    auto r = restore_locked(data, za, pool);
    zip_discard(za);
    return r;
}

Result<void> finish_interrupted_restore(const fs::path& data) {
    auto lock = MaintenanceLock::try_acquire(data);
    if (!lock) {
        logging::warn(kLog, "another Vellumora process is working on the data folder");
        return {};
    }
    if (auto r = finish_journal(data); !r) {
        return fail(Error::wrap("Finishing an interrupted restore failed", r.error()));
    }
    std::error_code ec;
    fs::directory_iterator it(data, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code rec;
        if (name.starts_with(kWorkPrefix) || name.starts_with(kStagingPrefix)) {
            fs::remove_all(it->path(), rec);
        } else if (name.starts_with(kPrePrefix) && fs::is_empty(it->path(), rec) && !rec) {
            fs::remove(it->path(), rec);
        } else if (name == std::string(kJournalName) + ".tmp") {
            fs::remove(it->path(), rec);
        }
    }
    return {};
}

std::optional<std::int64_t> auto_backup_number(std::string_view file_name) {
    const std::string name = lossy_utf8(file_name);
    std::string_view s = name;
    if (!s.starts_with(kAutoBackupPrefix) || !s.ends_with(kAutoBackupSuffix)) return std::nullopt;
    if (s.size() < kAutoBackupPrefix.size() + kAutoBackupSuffix.size()) return std::nullopt;
    s = s.substr(kAutoBackupPrefix.size(),
                 s.size() - kAutoBackupPrefix.size() - kAutoBackupSuffix.size());
    std::int64_t v = 0;
    if (!parse_i64(s, v)) return std::nullopt;
    return v;
}

bool auto_backup_name_filter(std::string_view file_name) {
    bool valid = true;
    (void)lossy_utf8(file_name, &valid);
    return valid && file_name.size() >= kAutoBackupPrefix.size() + kAutoBackupSuffix.size() &&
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
        if (n && (!best || *n >= best->first)) best = {*n, it->path()};
    }
    if (!best) return std::nullopt;
    return best->second;
}

void prune_auto_backups(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto_backup_name_filter(it->path().filename().native())) paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    for (std::size_t i = 0; i + kAutoBackupsKept < paths.size(); ++i) {
        std::error_code ignored;
        fs::remove(paths[i], ignored);
    }
}

Result<std::optional<std::string>> integrity_probe(const db::DbPool& pool) {
    auto answer = quick_check(pool);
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
    if (c.pages <= 0 || c.free < 1000) return false;
    return static_cast<double>(c.free) / static_cast<double>(c.pages) >= 0.25;
}

Result<std::optional<VacuumSizes>> maybe_vacuum(const db::DbPool& pool, const fs::path& db) {
    auto counts = read_page_counts(pool);
    if (!counts) return fail(fmt::format("reading page counts: {}", counts.error().text()));
    if (!vacuum_due(*counts)) return std::optional<VacuumSizes>{};
    VacuumSizes sizes;
    sizes.before = file_size_or_zero(db);
    if (auto r = vacuum_database(pool); !r) {
        return fail(fmt::format("vacuum: {}", r.error().text()));
    }
    sizes.after = file_size_or_zero(db);
    return std::optional<VacuumSizes>{sizes};
}

Result<AutoBackupOutcome> run_auto_backup(const fs::path& data, const db::DbPool& pool) {
    std::error_code ec;
    fs::create_directories(data, ec);
    auto lock = MaintenanceLock::acquire(data);
    return run_auto_backup_locked(data, pool);
}

Result<AutoBackupOutcome> startup_auto_backup(const fs::path& data, const db::DbPool& pool,
                                              std::int64_t now_ms) {
    std::error_code ec;
    fs::directory_iterator it(data / kAutoBackupFolder, ec);
    if (!ec) {
        std::optional<std::int64_t> newest;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            auto n = auto_backup_number(it->path().filename().native());
            if (n && (!newest || *n > *newest)) newest = n;
        }
        // A newest in the future is not due either; the subtraction must not overflow.
        std::int64_t age = 0;
        if (newest && (*newest >= now_ms || (!__builtin_sub_overflow(now_ms, *newest, &age) &&
                                             age <= kAutoBackupMaxAgeMs))) {
            return AutoBackupOutcome{AutoBackupOutcome::Kind::NotDue, {}, {}};
        }
    }
    return run_auto_backup(data, pool);
}

Result<AutoBackupOutcome> auto_backup_now(const db::DbPool& pool) {
    auto data = TRY(resolve_app_data_dir());
    return run_auto_backup(data, pool);
}

void startup_auto_backup_task(App& app) {
    auto& state = app.state<AppState>();
    auto data = resolve_app_data_dir();
    Result<AutoBackupOutcome> r = data ? startup_auto_backup(*data, state.db, auto_backup_ms_now())
                                       : Result<AutoBackupOutcome>(std::unexpected(data.error()));
    if (!r) {
        logging::warn(kLog, "auto-backup failed: {}", r.error().text());
        return;
    }
    switch (r->kind) {
        case AutoBackupOutcome::Kind::Written:
            logging::info(kLog, "auto-backup written: {}", path_text(r->path));
            break;
        case AutoBackupOutcome::Kind::NotDue:
            break;
        case AutoBackupOutcome::Kind::IntegrityFailed:
            logging::error(kLog, "auto-backup skipped: database failed its integrity check: {}",
                           r->answer);
            break;
    }
}

}  // namespace vellumora::backup
