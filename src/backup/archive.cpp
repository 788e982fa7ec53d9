/*
 * Writes, checks and reads backup archives: zip files with a database snapshot first, optional
 * files after it and a JSON manifest last. write_backup takes the maintenance lock, has
 * build_archive fill a pending file, and publishes that file once verify_archive has accepted it.
 * build_archive only queues entries on an ArchiveWriter; its close does the reading and
 * compressing, so the sources must stay in place until then. ArchiveReader gives access to a
 * finished archive, and its check_manifest uses the same parser as the check after writing.
 */
#include "backup/archive.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/files.hpp"
#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLockName = ".backup.lock";
constexpr std::string_view kCancelledCode = "Cancelled";
// The largest file taken as one entry is 4,294,967,295 bytes; a file of exactly 4 GiB is refused.
constexpr std::uint64_t kMaxEntryBytes = 0xFFFF'FFFFull;
// 16 MiB, or 16,777,216 bytes, of unpacked manifest text; it bounds the memory that reading a
// manifest can take.
constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;
// Pages the database snapshot copies between two looks at a stop request.
constexpr int kSnapshotPagesPerStep = 1024;

std::mutex hook_lock;
std::shared_ptr<const std::function<void(std::string_view)>> step_hook;

// Serialises backups, automatic backups and restores within this process.
std::mutex process_lock;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// File names on Linux need not be UTF-8. This text is for messages and results; files are opened
// by the original path.
std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

std::string zip_text(zip_t* za) { return zip_strerror(za); }

// A failed open leaves no archive to ask for its error, only a code. The text is copied out before
// zip_error_fini releases the memory behind it.
std::string zip_code_text(int code) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, code);
    std::string e = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return e;
}

// ---- the database snapshot

// A consistent copy of the database at `source`: the copy's steps all run inside one read
// transaction, so writers on other connections can neither tear it nor make it start over.
Result<void> snapshot_database(const fs::path& source, const fs::path& target,
                               const std::stop_token& stop) {
    // NOMUTEX leaves out SQLite's own locking of a connection, so neither connection may be handed
    // to another thread while this runs.
    auto src = db::Connection::open(source.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!src) return fail(fmt::format("open {}: {}", path_text(source), src.error().text()));
    auto dst = db::Connection::open(
        target.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!dst) return fail(fmt::format("copy {}: {}", path_text(source), dst.error().text()));
    auto tx = db::Transaction::begin(**src, db::Transaction::Mode::Deferred);
    if (!tx) return fail(fmt::format("copy {}: {}", path_text(source), tx.error().text()));
    // A deferred transaction starts reading only at its first query. This query is that read and
    // fixes the state that the later steps copy; without it each step would read in a transaction
    // of its own, and a write between two steps could restart the copy.
    auto read = (*src)->query_scalar<std::int64_t>("SELECT count(*) FROM sqlite_schema");
    if (!read) return fail(fmt::format("copy {}: {}", path_text(source), read.error().text()));
    sqlite3_backup* b = sqlite3_backup_init((*dst)->handle(), "main", (*src)->handle(), "main");
    if (!b) {
        return fail(
            fmt::format("copy {}: {}", path_text(source), sqlite3_errmsg((*dst)->handle())));
    }
    int rc = SQLITE_OK;
    do {
        if (stop.stop_requested()) {
            sqlite3_backup_finish(b);
            return fail(cancelled_error());
        }
        // SQLITE_OK means that pages remain and SQLITE_DONE ends the loop. With 4096-byte pages,
        // 1024 pages are 4 MiB between two looks at the stop request.
        rc = sqlite3_backup_step(b, kSnapshotPagesPerStep);
        // Both codes are passing states for a backup step, so the same step is tried again after
        // 50 ms.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // The backup object uses both connections and must be finished before they close. The last
    // step's rc is kept and decides the result below.
    sqlite3_backup_finish(b);
    (void)tx->commit();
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
    // For example, at 12:00 UTC on a machine two hours ahead, the fields say 12:00, mktime takes
    // them as local time and returns a value two hours smaller, and localtime turns that back into
    // 12:00.
    std::tm utc{};
    gmtime_r(&t, &utc);
    // gmtime_r sets this to 0, meaning no daylight saving. With -1 mktime works it out for the
    // date; otherwise summer times could be an hour off.
    utc.tm_isdst = -1;
    time_t shifted = mktime(&utc);
    return shifted == static_cast<time_t>(-1) ? t : shifted;
}

// Owns the open archive until close succeeds. Destroying it earlier discards the queued entries
// without writing them, so build_archive can return at any step without cleaning up.
class ArchiveWriter {
  public:
    ArchiveWriter(zip_t* z, EntrySettings s) : za(z), settings(s) {}
    ~ArchiveWriter() {
        if (za) zip_discard(za);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Takes over src in every case: the archive owns it once zip_file_add succeeds, and it is
    // freed here when that fails. Callers must not free it, even when a later setting fails.
    Result<void> add_source(zip_source_t* src, const std::string& name) {
        // Without the overwrite flag, a name that is already in the archive is an error.
        zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            std::string e = zip_text(za);
            zip_source_free(src);
            return fail(fmt::format("zip start_file({}): {}", name, e));
        }
        auto i = static_cast<zip_uint64_t>(idx);
        // Level 6 deflate. The upper 16 bits of the attributes hold the Unix mode, here a regular
        // file with rw-r--r--, so the source's own permissions are not carried over.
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
        // Start 0 and length -1 mean the whole file. libzip keeps the path and not the descriptor
        // checked above, so a file that vanishes before close makes close fail.
        zip_source_t* src = zip_source_file(za, source.c_str(), 0, -1);
        if (!src) return fail(fmt::format("copy {}: {}", path_text(source), zip_text(za)));
        return add_source(src, name);
    }

    // Every file below `folder`, in listing order, as prefix/relative/path. A folder met again
    // through a link on the current chain is skipped, so a link loop cannot recurse forever.
    Result<std::uint64_t> add_folder_entries(const fs::path& folder, const std::string& prefix,
                                             std::set<std::pair<dev_t, ino_t>>& chain) {
        struct stat fst {};
        // The chain holds the device and inode of each folder from the top down to this one. If
        // a/link points back to a, the pair is already there, the insert reports false and the
        // link adds 0 files.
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
            const std::string child = prefix + "/" + to_valid_utf8(p.filename().native());
            std::error_code sec;
            // fs::status follows links, so a linked file is stored as its content. Pipes, sockets,
            // dangling links and names that cannot be examined are passed over.
            auto status = fs::status(p, sec);
            if (!sec && fs::is_directory(status)) {
                // Only files are counted and stored. An empty folder adds 0 and leaves no entry.
                count += TRY(add_folder_entries(p, child, chain));
            } else if (!sec && fs::is_regular_file(status)) {
                TRY(add_file_entry(p, child));
                ++count;
            }
        }
        // A failed increment makes the iterator equal to the end, so the loop can finish without
        // reaching its break. This check tells that apart from a complete listing.
        if (ec) return fail(fmt::format("read entry: {}", ec.message()));
        // Taken off again so that only ancestors count as a loop: a folder reached through two
        // sibling links is stored under both names.
        chain.erase({fst.st_dev, fst.st_ino});
        return count;
    }

    // Writes the archive: libzip compresses every entry here, streaming each file.
    Result<void> close(const std::stop_token& stop) {
        zip_register_progress_callback_with_state(
            za, 0.0, [](zip_t*, double, void*) { step("archive:progress"); }, nullptr, nullptr);
        // A default token, as write_backup leaves it, can never be stopped and needs no callback.
        // Otherwise libzip gets the address of the caller's token, which must stay alive until
        // zip_close returns; a result of 1 makes zip_close give up.
        if (stop.stop_possible()) {
            zip_register_cancel_callback_with_state(
                za,
                [](zip_t*, void* token) -> int {
                    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
                },
                nullptr, const_cast<std::stop_token*>(&stop));
        }
        // A cancelled close looks like any other failure, so the token is asked first. After a
        // failure the archive is still open and the destructor discards it; after success
        // zip_close has freed it, hence the null below.
        if (zip_close(za) != 0) {
            if (stop.stop_requested()) return fail(cancelled_error());
            return fail(fmt::format("Finalize archive failed: {}", zip_text(za)));
        }
        za = nullptr;
        return {};
    }

  private:
    zip_t* za;
    EntrySettings settings;
};

// The entry's bytes, at most `limit` of them.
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
        // The bytes are counted as they unpack, whatever size the archive states. Text of exactly
        // `limit` bytes is accepted, and `out` can pass the limit by at most one 8192-byte chunk
        // before the refusal.
        if (out.size() > limit) {
            zip_fclose(f);
            return fail("entry too large");
        }
    }
    zip_fclose(f);
    return out;
}

// Reads one entry to its end through `buffer`, which makes libzip compare its checksum.
Result<void> read_through(zip_t* za, zip_uint64_t index, std::vector<char>& buffer,
                          const std::stop_token& stop) {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) return fail(zip_text(za));
    for (;;) {
        if (stop.stop_requested()) {
            zip_fclose(f);
            return fail(cancelled_error());
        }
        // A wrong checksum shows up as a negative result at the end of the data. The buffer must
        // not be empty, because a read of 0 bytes would look like the end of the entry.
        const zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
        if (n < 0) {
            std::string e = zip_file_strerror(f);
            zip_fclose(f);
            return fail(e);
        }
        if (n == 0) break;
    }
    zip_fclose(f);
    return {};
}

}  // namespace

// Gives either a completely read manifest or an error, never a partly filled one, because TRY
// leaves before `m` is returned. The schema is read but not compared here; check_manifest does
// that.
Result<Manifest> parse_backup_manifest(std::string_view text) {
    Manifest m;
    TRY(read_json_text(text, [&](const JsonIn& in) {
        const RecordField fields[] = {
            text_field("schema", m.schema),
            text_field("app_version", m.app_version),
            {"created_at_unix", FieldRule::Required,
             [&](const JsonIn& v) -> Result<void> {
                 m.created_at_unix = TRY(v.u64());
                 return {};
             }},
            {"entries", FieldRule::Required,
             [&](const JsonIn& v) {
                 return v.list([&](const JsonIn& e) -> Result<void> {
                     m.entries.push_back(TRY(e.text()));
                     return {};
                 });
             }},
        };
        return in.record("Manifest", fields);
    }));
    return m;
}

namespace {

BackupResult make_result(const fs::path& path, std::vector<std::string> included) {
    BackupResult r;
    r.path = path_text(path);
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    // The archive is already published at this point, so an unreadable size is reported as 0 and
    // does not fail the backup.
    r.bytes = ec ? 0 : size;
    // Counts the listed items, not the files in the zip, and must be read before the move below. A
    // database, a voice profile and one media folder of 200 files give 3.
    r.entries = included.size();
    r.included = std::move(included);
    return r;
}

// The file system a path is on: that of the path itself, else that of its folder.
std::optional<dev_t> device_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    // A bare file name has an empty parent path, which stat would refuse, so the current folder
    // stands in for it.
    const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (::stat(folder.c_str(), &st) == 0) return st.st_dev;
    return std::nullopt;
}

// Where the archive is written until it is complete and checked: the cache folder when it is on
// the destination's file system (a killed run then leaves nothing beside the destination, and
// the next start removes what it left), else beside the destination.
Result<PendingFile> pending_archive(const fs::path& destination) {
    const fs::path folder = app_cache_dir() / kPendingArchiveFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const auto dest_device = device_of(destination);
    // The check that dest_device has a value matters: two empty optionals compare equal, so two
    // unknown devices would pass as the same one.
    if (!ec && dest_device && device_of(folder) == dest_device) {
        // The process id and the dash are read back by remove_stale_pending_archives to find out
        // whether the writer still runs, so both places must change together.
        const std::string prefix = fmt::format("{}{}-", kPendingArchivePrefix, ::getpid());
        // A failure here is not final; the archive is then written beside the destination.
        if (auto p = PendingFile::create_in(folder, prefix, destination)) return p;
    }
    return PendingFile::create(destination);
}

// The caller must hold the maintenance lock, as write_backup does. The finished archive reaches
// the destination only through publish, after build_archive has checked it.
Result<BackupResult> write_backup_locked(const fs::path& data, const fs::path& destination,
                                         bool include_media) {
    if (!metadata_readable(data / kDatabaseName)) return fail("vellumora.db not found");
    // What creating the destination would answer, before anything is written.
    if (destination.empty()) return fail("Create archive failed: No such file or directory");
    std::error_code dec;
    if (fs::is_directory(destination, dec)) return fail("Create archive failed: Is a directory");
    auto pending = pending_archive(destination);
    if (!pending) return fail(fmt::format("Create archive failed: {}", pending.error().text()));
    auto work = TRY(WorkDir::create(data));
    // The last argument limits the check to the archive's layout and its manifest; the other
    // entries are not read back.
    auto included = TRY(build_archive(data, pending->path(), work.path(), include_media, false));
    if (auto r = pending->publish(Durability::Synced); !r) {
        return fail(fmt::format("Finalize archive failed: {}", r.error().text()));
    }
    step("backup:published");
    return make_result(destination, std::move(included));
}

}  // namespace

// ---- shared

void set_step_hook(std::function<void(std::string_view)> hook) {
    std::scoped_lock guard(hook_lock);
    // An empty function becomes a null pointer, so passing one removes the hook and step has a
    // single test to make.
    step_hook = hook
                    ? std::make_shared<const std::function<void(std::string_view)>>(std::move(hook))
                    : nullptr;
}

void step(std::string_view name) {
    std::shared_ptr<const std::function<void(std::string_view)>> h;
    {
        std::scoped_lock guard(hook_lock);
        // The copied pointer keeps the function alive if set_step_hook replaces it meanwhile.
        // Calling it after the lock is released lets a hook call step or set_step_hook itself.
        h = step_hook;
    }
    if (h) (*h)(name);
}

std::int64_t unix_now_secs() {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    // A clock set before 1970 gives 0. build_archive casts the value to unsigned, where -1 would
    // become 18,446,744,073,709,551,615.
    return s < 0 ? 0 : s;
}

// The code marks a cancellation, not the message. Callers must pass this error on as it is, since
// putting its text into a new error would hide it from is_cancelled.
Error cancelled_error() {
    return Error(std::string(kCancelledCode), "the automatic backup was cancelled");
}

bool is_cancelled(const Error& e) { return e.code() == kCancelledCode; }

// Waits for the mutex first and then for the file lock, which other processes take too. If the
// lock file cannot be opened, the result holds the mutex alone.
MaintenanceLock MaintenanceLock::acquire(const fs::path& data) {
    MaintenanceLock l;
    l.guard = std::unique_lock(process_lock);
    l.fd = ::open((data / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (l.fd >= 0) {
        // A signal can interrupt the wait without the lock being refused, so EINTR tries again.
        while (::flock(l.fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    return l;
}

std::optional<MaintenanceLock> MaintenanceLock::try_acquire(const fs::path& data) {
    MaintenanceLock l;
    l.guard = std::unique_lock(process_lock, std::try_to_lock);
    if (!l.guard.owns_lock()) return std::nullopt;
    l.fd = ::open((data / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Returning here destroys `l`, which closes the descriptor and unlocks the mutex, so a failed
    // attempt holds nothing.
    if (l.fd >= 0 && ::flock(l.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return l;
}

// The source's descriptor becomes -1, so only the new object closes it; a second close could drop
// the lock early or hit an unrelated descriptor.
MaintenanceLock::MaintenanceLock(MaintenanceLock&& o) noexcept
    : guard(std::move(o.guard)), fd(std::exchange(o.fd, -1)) {}

MaintenanceLock::~MaintenanceLock() {
    // Closing the descriptor is what drops the file lock. It happens before the members are
    // destroyed, so the mutex is released last.
    if (fd >= 0) ::close(fd);
}

Result<WorkDir> WorkDir::create(const fs::path& data) {
    static std::atomic<std::uint64_t> seq{0};
    WorkDir w;
    // The process id separates running processes and the counter separates folders within one: the
    // second folder of process 4321 ends in 4321_1.
    w.dir = data / fmt::format("{}{}_{}", kWorkFolderPrefix, ::getpid(), seq.fetch_add(1));
    std::error_code ec;
    // A folder of this name is a leftover from an earlier process with the same id. It is cleared
    // first because mkdir fails on an existing name.
    fs::remove_all(w.dir, ec);
    // Mode 0700 keeps other users out, since the folder will hold a full copy of the database.
    if (::mkdir(w.dir.c_str(), 0700) != 0) {
        return fail(fmt::format("create {}: {}", path_text(w.dir), errno_text(errno)));
    }
    return w;
}

// The exchange leaves an empty path behind, which the destructor takes as nothing to remove. A
// plain move would not promise an empty source.
WorkDir::WorkDir(WorkDir&& o) noexcept : dir(std::exchange(o.dir, {})) {}

WorkDir::~WorkDir() {
    if (dir.empty()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- writing and checking

void to_json(OrderedJson& j, const BackupResult& r) {
    j = OrderedJson::object();
    j["path"] = r.path;
    j["bytes"] = r.bytes;
    j["entries"] = r.entries;
    j["included"] = r.included;
}

Result<fs::path> resolve_app_data_dir() {
    fs::path data = app_data_dir();
    if (data.empty()) return fail("Cannot resolve app data dir: no home folder");
    return data;
}

Result<void> checkpoint_wal(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    // TRUNCATE copies the log into the database file and cuts the log to zero length. SQLite
    // reports a checkpoint blocked by other connections in the result row, not as an error, so
    // success here does not prove that the log is empty.
    return conn->exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

// Removes pending archives whose writer has ended. Signal 0 only asks whether a process exists,
// and ESRCH alone counts as gone: a process that may not be signalled still keeps its file. A
// missing folder ends the loop before it starts.
void remove_stale_pending_archives() {
    const fs::path folder = app_cache_dir() / kPendingArchiveFolder;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(kPendingArchivePrefix)) continue;
        std::string_view rest = std::string_view(name).substr(kPendingArchivePrefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos) continue;
        pid_t pid = 0;
        const auto [end, perr] = std::from_chars(rest.data(), rest.data() + dash, pid);
        // Everything before the dash must be one positive number: 4321- passes, 43a1- is left
        // alone. Zero and negative ids are refused because kill would take them as process groups.
        if (perr != std::errc() || end != rest.data() + dash || pid <= 0) continue;
        // A process that still runs may be writing it.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        std::error_code rec;
        fs::remove(it->path(), rec);
    }
}

Result<void> verify_archive(const fs::path& archive, bool read_all, std::stop_token stop) {
    int err = 0;
    // ZIP_CHECKCONS has libzip compare the local headers with the central directory while opening.
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) return fail(fmt::format("Finalize archive failed: {}", zip_code_text(err)));
    struct Close {
        zip_t* za;
        ~Close() { zip_discard(za); }
    } close{za};
    const zip_int64_t n = zip_get_num_entries(za, 0);
    const zip_int64_t m = zip_name_locate(za, std::string(kManifestName).c_str(), 0);
    // build_archive adds the database first and the manifest last, and this holds it to that
    // order: with 5 entries the database must be at index 0 and the manifest at 4. A missing name
    // gives -1 and fails too.
    if (n < 2 || m != n - 1 || zip_name_locate(za, std::string(kDatabaseName).c_str(), 0) != 0) {
        return fail("Finalize archive failed: the written archive is incomplete");
    }
    std::vector<char> buffer(read_all ? kVerifyBufferBytes : 0);
    // Without read_all the loop starts at the manifest, which is last, and so makes a single pass.
    // With 5 entries and read_all it makes five, and the manifest is still parsed.
    for (zip_int64_t i = read_all ? 0 : m; i < n; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        if (i != m) {
            if (auto r = read_through(za, index, buffer, stop); !r) {
                // Returned unwrapped so that is_cancelled still recognises it further up.
                if (is_cancelled(r.error())) return r;
                return fail(fmt::format("Finalize archive failed: {}", r.error().text()));
            }
            continue;
        }
        auto text = read_entry_text(za, index, kMaxManifestBytes);
        if (!text) return fail(fmt::format("Finalize archive failed: {}", text.error().text()));
        if (!parse_backup_manifest(*text)) {
            return fail("Finalize archive failed: the written manifest cannot be read back");
        }
    }
    return {};
}

Result<std::vector<std::string>> build_archive(const fs::path& data, const fs::path& archive,
                                               const fs::path& work, bool include_media,
                                               bool verify_all, std::stop_token stop) {
    // Taken once, so all entries carry the same time, whenever they are compressed.
    EntrySettings settings{utc_fields_for_zip(std::time(nullptr))};

    int zerr = 0;
    // ZIP_TRUNCATE ignores whatever the file holds now. Nothing is written to it before close.
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) return fail(fmt::format("Create archive failed: {}", zip_code_text(zerr)));
    // From here `w` owns the archive; `za` is only borrowed below and must not be discarded.
    ArchiveWriter w(za, settings);
    std::vector<std::string> included;

    const fs::path snapshot = work / "snapshot.db";
    step("backup:snapshot");
    TRY(snapshot_database(data / kDatabaseName, snapshot, stop));
    step("backup:snapshot-done");
    // Must be the first entry added, because verify_archive expects the database at index 0. The
    // snapshot file has to stay in the work folder until close has read it.
    TRY(w.add_file_entry(snapshot, std::string(kDatabaseName)));
    included.emplace_back(kDatabaseName);

    if (metadata_readable(data / kVoiceProfileName)) {
        TRY(w.add_file_entry(data / kVoiceProfileName, std::string(kVoiceProfileName)));
        included.emplace_back(kVoiceProfileName);
    }
    if (include_media) {
        for (std::string_view folder : kMediaFolders) {
            std::error_code sec;
            if (!fs::is_directory(data / folder, sec)) continue;
            // Each media folder starts with an empty chain, so a folder linked from two of them is
            // stored in both.
            std::set<std::pair<dev_t, ino_t>> chain;
            auto n = TRY(w.add_folder_entries(data / folder, std::string(folder), chain));
            // A folder named x with 12 files is listed as x/ (12 files); one without files is not
            // listed.
            if (n >= 1) included.push_back(fmt::format("{}/ ({} files)", folder, n));
        }
    }

    OrderedJson manifest;
    manifest["schema"] = kBackupSchema;
    manifest["app_version"] = kBackupAppVersion;
    manifest["created_at_unix"] = static_cast<std::uint64_t>(unix_now_secs());
    // Filled in after the other entries are queued, so the list is complete. The manifest does not
    // list itself.
    manifest["entries"] = included;
    auto text = dump_pretty(manifest);
    if (!text) return fail(fmt::format("Manifest serialize failed: {}", text.error().text()));
    // The buffer must outlive zip_close, which reads it.
    const std::string manifest_text = std::move(*text);
    // The final 0 tells libzip not to free the bytes, which still belong to manifest_text.
    zip_source_t* src = zip_source_buffer(za, manifest_text.data(), manifest_text.size(), 0);
    if (!src) return fail(fmt::format("Write manifest failed: {}", zip_text(za)));
    if (auto r = w.add_source(src, std::string(kManifestName)); !r) {
        return fail(fmt::format("Write manifest failed: {}", r.error().text()));
    }
    step("backup:close");
    TRY(w.close(stop));
    step("backup:closed");
    sync_file(archive);
    TRY(verify_archive(archive, verify_all, stop));
    step("backup:verified");
    return included;
}

Result<BackupResult> write_backup(const fs::path& data, const fs::path& destination,
                                  bool include_media) {
    // Held until the function returns, so building and publishing both happen under the lock.
    auto lock = MaintenanceLock::acquire(data);
    return write_backup_locked(data, destination, include_media);
}

// ---- reading

Result<ArchiveReader> ArchiveReader::open(const fs::path& path) {
    // Non-blocking, so that a pipe is refused at once instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(fmt::format("Open archive: {}", errno_text(errno)));
    struct stat st {};
    std::string refusal;
    if (::fstat(fd, &st) != 0) {
        refusal = errno_text(errno);
    } else if (S_ISDIR(st.st_mode)) {
        refusal = errno_text(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        refusal = "not a regular file";
    }
    if (!refusal.empty()) {
        ::close(fd);
        return fail(fmt::format("Open archive: {}", refusal));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was needed only for the open; libzip gets a descriptor with normal blocking reads.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The archive is read through the descriptor that was checked, which libzip then owns.
    int err = 0;
    // On failure the descriptor stays with the caller, hence the close below.
    zip_t* za = zip_fdopen(fd, 0, &err);
    if (!za) {
        ::close(fd);
        return fail(fmt::format("Invalid archive: {}", zip_code_text(err)));
    }
    return ArchiveReader(za);
}

ArchiveReader::ArchiveReader(ArchiveReader&& o) noexcept : za(std::exchange(o.za, nullptr)) {}

ArchiveReader::~ArchiveReader() {
    if (za) zip_discard(za);
}

std::uint64_t ArchiveReader::entry_count() const {
    const zip_int64_t n = zip_get_num_entries(za, 0);
    // libzip answers -1 for a null archive, which is what a moved-from reader holds; that counts
    // as 0 entries.
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<std::string> ArchiveReader::entry_name(std::uint64_t index) const {
    // The raw flag returns the stored bytes without conversion, so the name may not be valid
    // UTF-8.
    const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (!name) return fail(zip_text(za));
    return std::string(name);
}

Result<ArchiveReader::EntrySizes> ArchiveReader::entry_sizes(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) return fail(zip_text(za));
    // libzip marks each field it could fill. Without this test, an unknown size would pass as the
    // 0 set by zip_stat_init.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
        return fail("the archive does not state the entry's size");
    }
    return EntrySizes{st.size, st.comp_size};
}

// The Entry reads through this reader's archive, so it is of use only while the reader exists.
Result<ArchiveReader::Entry> ArchiveReader::open_entry(std::uint64_t index) const {
    zip_file_t* f = zip_fopen_index(za, index, 0);
    if (!f) return fail(zip_text(za));
    return Entry(f);
}

ArchiveReader::Entry::Entry(Entry&& o) noexcept : file(std::exchange(o.file, nullptr)) {}

ArchiveReader::Entry::~Entry() {
    if (file) zip_fclose(file);
}

Result<std::size_t> ArchiveReader::Entry::read(char* buffer, std::size_t size) {
    // 0 means the end of the entry, and fewer bytes than asked for is no error. A wrong checksum
    // is reported by the read that reaches the end, so a caller must read that far to learn of it.
    const zip_int64_t n = zip_fread(file, buffer, size);
    if (n < 0) return fail(zip_file_strerror(file));
    return static_cast<std::size_t>(n);
}

Result<void> ArchiveReader::check_manifest() const {
    const zip_int64_t m = zip_name_locate(za, std::string(kManifestName).c_str(), 0);
    if (m < 0) return fail("manifest.json missing \u2014 not a valid backup");
    // Opened once only to give an entry that cannot be opened the same answer as a missing one;
    // later failures are reported as read errors.
    zip_file_t* probe = zip_fopen_index(za, static_cast<zip_uint64_t>(m), 0);
    if (!probe) return fail("manifest.json missing \u2014 not a valid backup");
    zip_fclose(probe);
    auto text = read_entry_text(za, static_cast<zip_uint64_t>(m), kMaxManifestBytes);
    if (!text) return fail(fmt::format("Read manifest: {}", text.error().text()));
    if (!is_valid_utf8(*text)) return fail("Read manifest: stream did not contain valid UTF-8");
    auto manifest = parse_backup_manifest(*text);
    if (!manifest) return fail(fmt::format("Parse manifest: {}", manifest.error().text()));
    // Only an exact match passes, so an archive with an older or a newer schema is refused alike.
    if (manifest->schema != kBackupSchema) {
        return fail(fmt::format("Backup schema mismatch: expected {}, got {}", kBackupSchema,
                                manifest->schema));
    }
    return {};
}

}  // namespace vellumora::backup
