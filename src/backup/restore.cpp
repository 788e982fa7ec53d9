/*
 * Replaces the data folder's contents with those of a backup archive, so that an interruption can
 * be completed later. The archive is judged entry by entry, unpacked into a staging folder and its
 * database checked while the current data stays untouched. Then the pool is closed, a journal of
 * all moves is written, current items go to a pre-restore folder and staged ones take their place.
 * Both a live restore and finish_interrupted_restore carry the plan out through apply_moves, which
 * works out from the folders what is already done. Both hold the maintenance lock meanwhile.
 */
#include "backup/restore.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "backup/archive.hpp"
#include "core/archive_paths.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/logging.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "vellumora_lib::backup";
constexpr std::string_view kStagingPrefix = ".restore_staging_";
constexpr std::string_view kPrePrefix = ".pre_restore_";
constexpr std::chrono::milliseconds kQuiesceWait{30'000};
// An entry that unpacks to more than this must not unpack to more than kMaxPackingRatio times
// what it takes in the archive. Deflate reaches about 1000:1 on zeros only; real databases,
// recordings and pictures stay far below the ratio.
constexpr std::uint64_t kRatioCheckedBytes = 64ull << 20;
constexpr std::uint64_t kMaxPackingRatio = 200;
// What the restore leaves free on the data folder's file system.
constexpr std::uint64_t kFreeSpaceReserve = 64ull << 20;

// The items a restore moves aside when they exist, in this order.
constexpr std::string_view kFixedItems[] = {"vellumora.db", "vellumora.db-wal", "vellumora.db-shm",
                                            "voice_profile.json", "recordings"};
// Items that are single files at the top of an archive.
constexpr std::string_view kFileItems[] = {"vellumora.db", "vellumora.db-wal", "vellumora.db-shm",
                                           "voice_profile.json"};

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::string path_text(const fs::path& p) { return to_valid_utf8(p.native()); }

template <class List>
bool contains(const List& list, std::string_view s) {
    return std::find(std::begin(list), std::end(list), s) != std::end(list);
}

struct PlannedEntry {
    std::uint64_t index = 0;
    std::string name;
    std::vector<std::string> parts;  // after "." and ".." are resolved
    bool folder = false;
    std::uint64_t size = 0;  // unpacked bytes, as the archive states them
};

std::string mib(std::uint64_t bytes) { return fmt::format("{:.1f} MB", bytes / 1048576.0); }

// What the archive says it will unpack to, checked before anything is written: no entry much
// larger than it is packed, and all of them together within the free space of the data folder's
// file system.
Result<void> check_unpacked_sizes(const ArchiveReader& archive, std::vector<PlannedEntry>& entries,
                                  const fs::path& data) {
    std::uint64_t total = 0;
    for (auto& e : entries) {
        if (e.folder) continue;
        auto sizes = archive.entry_sizes(e.index);
        if (!sizes) return fail(fmt::format("Read entry: {}", sizes.error().text()));
        // Dividing the size instead of multiplying the packed size avoids overflow. An entry of
        // 100 MiB (104,857,600 bytes) divided by 200 is 524,288, so it is refused when packed into
        // fewer bytes than that. Entries of up to 64 MiB skip the test, since small, very regular
        // files may pack better.
        if (sizes->size > kRatioCheckedBytes &&
            sizes->size / kMaxPackingRatio > sizes->compressed) {
            return fail(fmt::format(
                "Refusing the archive: its entry {} would unpack to {} from {}, which no backup "
                "does",
                e.name, mib(sizes->size), mib(sizes->compressed)));
        }
        // Kept as the hard limit for extract_to_staging, since these figures are only what the
        // archive claims.
        e.size = sizes->size;
        // A sum that overflows is pinned to the maximum, which then fails the space test instead
        // of wrapping to a small total.
        if (__builtin_add_overflow(total, sizes->size, &total)) total = UINT64_MAX;
    }
    std::error_code ec;
    const auto space = fs::space(data, ec);
    // The first comparison guards the subtraction in the second from wrapping. If the free space
    // cannot be read the test is skipped, and a full disk then shows up as a write error during
    // extraction.
    if (!ec &&
        (space.available < kFreeSpaceReserve || total > space.available - kFreeSpaceReserve)) {
        return fail(fmt::format(
            "Not enough free space to restore: the archive unpacks to {} and {} are free",
            mib(total), mib(space.available)));
    }
    return {};
}

// The staged database must be one: opened and checked before the current one is moved aside.
Result<void> check_staged_database(const fs::path& staging) {
    const fs::path db = staging / std::string(kDatabaseName);
    // An archive without a database passes.
    if (!exists_no_follow(db)) return {};
    std::error_code ec;
    // The error code is tested last because file_size sets it, and on failure returns a huge
    // value, not zero.
    if (!fs::is_regular_file(fs::symlink_status(db, ec)) || fs::file_size(db, ec) == 0 || ec) {
        return fail("The backup's database is empty");
    }
    // The lambda gives TRY a place to return to, so a failure to open or query gets the message
    // below. It also ends the connection's scope before the staged files are moved. Without the
    // create flag, a missing file is an error and not a new, empty database.
    auto check = [&]() -> Result<std::string> {
        auto conn =
            TRY(db::Connection::open(db.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
        auto answer = TRY(conn->query_scalar<std::string>("PRAGMA quick_check(1)"));
        return answer.value_or("no answer");
    }();
    if (!check) {
        return fail(fmt::format("The backup's database cannot be read: {}", check.error().text()));
    }
    if (*check != "ok") return fail(fmt::format("The backup's database is damaged: {}", *check));
    return {};
}

// Judges one entry name; the error is the text that refuses the archive.
Result<PlannedEntry> judge_entry(std::string_view name) {
    auto suspicious = [&] {
        return fail(fmt::format("Suspicious entry path in archive: {}", name));
    };
    auto path = safe_entry_path(name);
    if (!path) return suspicious();
    PlannedEntry e;
    e.name = std::string(name);
    e.folder = path->folder;
    e.parts = std::move(path->parts);
    auto unexpected = [&] { return fail(fmt::format("Unexpected entry in archive: {}", name)); };
    if (e.parts.empty()) {
        // An entry such as "./" names the root itself; the empty parts tell restore_locked to skip
        // it.
        if (e.folder) return e;  // the archive's root: nothing to create
        return suspicious();
    }
    const std::string& top = e.parts.front();
    if (contains(kFileItems, top)) {
        // The database files and the profile must be plain files at the top, so "vellumora.db/x"
        // or a folder "vellumora.db/" is refused.
        if (e.parts.size() != 1 || e.folder) return unexpected();
    } else if (contains(kMediaFolders, top)) {
        // A media folder's name may stand alone only as a folder; a plain file of that name would
        // take the folder's place.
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

// Writes the judged entries below the staging folder and returns the number of files, folders not
// counted. On failure it leaves a partial staging folder, which the caller removes.
Result<std::uint64_t> extract_to_staging(const ArchiveReader& archive,
                                         const std::vector<PlannedEntry>& entries,
                                         const fs::path& staging) {
    std::uint64_t count = 0;
    std::vector<char> buf(8192);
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
        // Archives need not list a folder before the files in it, so each file makes sure of its
        // own parent.
        fs::create_directories(parent, ec);
        if (ec) return fail(fmt::format("mkdir {}: {}", path_text(parent), ec.message()));
        auto entry = archive.open_entry(e.index);
        if (!entry) return fail(fmt::format("Read entry: {}", entry.error().text()));
        // O_NOFOLLOW makes the open fail if the last path component is a symbolic link, so nothing
        // is written through one.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return fail(fmt::format("create {}: {}", path_text(out), errno_text(errno)));
        // Owns the close on every failure after the open. The errno text is built as its argument,
        // before close can change errno.
        auto write_fail = [&](const std::string& why) {
            ::close(fd);
            return fail(fmt::format("write {}: {}", path_text(out), why));
        };
        std::uint64_t written = 0;
        for (;;) {
            auto n = entry->read(buf.data(), buf.size());
            if (!n) return write_fail(n.error().text());
            if (*n == 0) break;
            // Never more than the archive said, whatever the packed data holds.
            written += *n;
            // Checked before the write, so the space test made on the stated sizes holds. An entry
            // stated as 10,000 bytes may deliver 8192 and then 1808; a single byte more fails the
            // restore.
            if (written > e.size) return write_fail("the entry is larger than the archive states");
            std::size_t done = 0;
            // write may take fewer bytes than offered, so the rest is offered again, and an
            // interrupted call is simply repeated.
            while (done < *n) {
                ssize_t w = ::write(fd, buf.data() + done, *n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return write_fail(errno_text(errno));
                done += static_cast<std::size_t>(w);
            }
        }
        // The contents must be on disk before the journal promises these files as the new data;
        // otherwise a power loss after the renames could leave empty files.
        if (::fsync(fd) != 0) return write_fail(errno_text(errno));
        ::close(fd);
        ++count;
    }
    sync_folder(staging);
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

// Accepts a single path component only: "recordings" passes, while "a/b", ".." and an empty text
// fail. Joined to a folder, such a name stays directly inside it.
bool is_plain_name(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

// Reads back what plan_json wrote and checks every name, because the names become paths that are
// renamed and, for staging, deleted.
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
    // The prefixes matter because finish_journal removes the staging folder with all its contents;
    // a journal naming "recordings" there would delete the learner's files.
    if (!is_plain_name(p.staging) || !p.staging.starts_with(kStagingPrefix) ||
        !is_plain_name(p.pre) || !p.pre.starts_with(kPrePrefix)) {
        return fail("invalid folder names");
    }
    return p;
}

// Carries out the moves that are still to do. Each move is one rename, so the state between two
// moves tells which are done: an item already in the fresh pre-restore folder was moved aside,
// and a staged item no longer in staging was moved into place.
Result<void> apply_moves(const fs::path& data, const MovePlan& plan) {
    const fs::path staging = data / plan.staging;
    const fs::path pre = data / plan.pre;
    for (const auto& item : plan.aside) {
        const fs::path from = data / item, to = pre / item;
        // If the item is already in the pre-restore folder, the one in the data folder may be the
        // restored one and must stay. After a stop just behind placing vellumora.db, a second run
        // finds the old file in `pre`, skips it here, finds nothing in staging and skips it below
        // too. An item that has vanished since planning is passed over as well.
        if (exists_no_follow(to) || !exists_no_follow(from)) continue;
        step("restore:aside");
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) {
            return fail(fmt::format("Snapshot {} \u2192 {}: {}", path_text(from), path_text(to),
                                    ec.message()));
        }
    }
    // Records the old items under their new names before any staged item takes their place.
    sync_folder(pre);
    for (const auto& item : plan.place) {
        const fs::path from = staging / item, to = data / item;
        if (!exists_no_follow(from)) continue;
        if (exists_no_follow(to)) {
            // Something took the name after the plan was made: keep it beside the old items.
            fs::path keep = pre / item;
            // The old item's name in the pre-restore folder may be taken by the first move aside,
            // so the next tries are "vellumora.db.2", then "vellumora.db.3". Renaming without
            // replacing matters, as a plain rename would overwrite the file kept there.
            for (int k = 2;; ++k) {
                const std::error_code err = rename_no_replace(to, keep);
                if (!err) break;
                if (err != std::errc::file_exists || k > 1000) {
                    return fail(fmt::format("Snapshot {} \u2192 {}: {}", path_text(to),
                                            path_text(keep), err.message()));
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
    // Callers delete the journal after this returns, so the moves must be durable first; a power
    // loss could otherwise undo some of them with no plan left.
    sync_folder(data);
    return {};
}

// Without a journal there is nothing to do, the usual case. A journal that cannot be read or
// parsed is an error and stays in place, as does one whose moves fail.
Result<void> finish_journal(const fs::path& data) {
    const fs::path journal = data / kRestoreJournalName;
    std::error_code ec;
    if (!exists_no_follow(journal)) return {};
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
    // An item found neither in staging nor in the data folder cannot be recovered from here. It is
    // logged, and the remaining items are still moved, since stopping would leave the data folder
    // half replaced.
    for (const auto& item : plan->place) {
        if (!exists_no_follow(data / plan->staging / item) && !exists_no_follow(data / item)) {
            logging::error(kLog, "interrupted restore: staged item {} is missing", item);
        }
    }
    TRY(apply_moves(data, *plan));
    // The journal goes only after the moves have succeeded, and staging after the journal, so a
    // journal on disk does not lose its staged items to this cleanup.
    fs::remove(journal, ec);
    sync_folder(data);
    fs::remove_all(data / plan->staging, ec);
    logging::warn(kLog, "completed an interrupted restore; the previous data is in {}",
                  path_text(data / plan->pre));
    return {};
}

// Expects the maintenance lock to be held. Up to the journal nothing current has been moved, so a
// failure means giving up the new folders; from the journal on, the restore is only completed
// forward.
Result<RestoreOutcome> restore_locked(const fs::path& data, const ArchiveReader& archive,
                                      db::DbPool* pool) {
    TRY(archive.check_manifest());

    // Every entry is judged before anything is written, so a refused archive changes nothing.
    std::vector<PlannedEntry> entries;
    // Keyed by resolved components, so "recordings/a" and "recordings/./a" count as the same file.
    // Folders are left out because creating one twice does no harm.
    std::set<std::vector<std::string>> files;
    const std::uint64_t n = archive.entry_count();
    for (std::uint64_t i = 0; i < n; ++i) {
        auto name = archive.entry_name(i);
        if (!name) return fail(fmt::format("Read entry: {}", name.error().text()));
        if (*name == kManifestName) continue;
        auto e = TRY(judge_entry(*name));
        if (e.parts.empty()) continue;
        // Two entries for one file: which one is the backup cannot be told.
        if (!e.folder && !files.insert(e.parts).second) {
            return fail(fmt::format("Duplicate entry in archive: {}", *name));
        }
        e.index = i;
        entries.push_back(std::move(e));
    }
    TRY(check_unpacked_sizes(archive, entries, data));

    // Writing a new journal over an unfinished one would lose the only list of moves still to do.
    if (exists_no_follow(data / kRestoreJournalName)) {
        return fail("A previous restore is unfinished; restart Vellumora to complete it first");
    }

    const std::int64_t ts = unix_now_secs();
    auto staging = create_fresh_folder(data / fmt::format("{}{}", kStagingPrefix, ts));
    if (!staging) return fail(fmt::format("Create staging: {}", staging.error().text()));
    std::error_code ec;
    auto drop_staging = [&] { fs::remove_all(*staging, ec); };
    auto count = extract_to_staging(archive, entries, *staging);
    // The check's error is folded into `count`, so both kinds of failure share one cleanup.
    if (count) {
        if (auto checked = check_staged_database(*staging); !checked) count = fail(checked.error());
    }
    if (!count) {
        drop_staging();
        return fail(std::move(count.error()));
    }
    auto pre = create_fresh_folder(data / fmt::format("{}{}", kPrePrefix, ts));
    if (!pre) {
        drop_staging();
        return fail(fmt::format("Create snapshot dir: {}", pre.error().text()));
    }

    // The plan holds names relative to the data folder, not full paths, which is also the form
    // plan_from_json accepts.
    MovePlan plan;
    plan.staging = staging->filename().native();
    plan.pre = pre->filename().native();
    fs::directory_iterator it(*staging, ec);
    if (ec) return fail(fmt::format("read_dir staging: {}", ec.message()));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail(fmt::format("read staging entry: {}", ec.message()));
        plan.place.push_back(it->path().filename().native());
    }
    // These move aside even when the archive does not contain them. An old vellumora.db-wal left
    // beside a restored database would belong to a different file and must not be read with it.
    for (std::string_view item : kFixedItems) {
        if (exists_no_follow(data / item)) plan.aside.emplace_back(item);
    }
    // Adds whatever else the archive brings and the data folder already has, such as further media
    // folders. An existing item that is neither fixed nor in the archive stays where it is.
    for (const auto& item : plan.place) {
        if (!contains(plan.aside, item) && exists_no_follow(data / item))
            plan.aside.push_back(item);
    }

    // Nothing may hold the database files while they move, and nothing may write to the moved
    // ones afterwards.
    if (pool && *pool) {
        // The last step that can still be undone simply: no journal exists and the pre-restore
        // folder is empty, so both folders are removed and the current data remains in use.
        if (auto q = pool->quiesce(std::string(kClosedForRestore), kQuiesceWait); !q) {
            drop_staging();
            fs::remove(*pre, ec);
            return fail(fmt::format("Close database for restore: {}", q.error().text()));
        }
    }

    auto text = dump_compact(plan_json(plan));
    if (!text) return fail(std::move(text.error()));
    step("restore:journal");
    // This is the turning point. The journal is synced before the first rename, so whatever state
    // the moves are interrupted in, the next finish_interrupted_restore knows the rest.
    if (auto r = write_file_atomically(data / kRestoreJournalName, *text, Durability::Synced); !r) {
        return fail(write_error(data / kRestoreJournalName, r.error()));
    }
    step("restore:journal-written");
    // On failure the function returns with the journal and staging still there, because both are
    // needed to complete the moves.
    TRY(apply_moves(data, plan));
    step("restore:moved");
    fs::remove(data / kRestoreJournalName, ec);
    // A journal that came back after a power loss would be carried out again later. An item listed
    // but absent during the moves, such as a log file that closing the database removed, could
    // then be taken from the live data.
    sync_folder(data);
    step("restore:journal-removed");
    fs::remove_all(*staging, ec);
    // The pre-restore folder is kept and its path returned, so the learner's previous data can
    // still be found.
    return RestoreOutcome{*pre, *count};
}

}  // namespace

Result<RestoreOutcome> restore_backup(const fs::path& data, const fs::path& archive,
                                      db::DbPool* pool) {
    // The archive is opened before the folder is created or the lock taken, so a wrong or
    // unreadable file fails without touching the data folder.
    auto reader = TRY(ArchiveReader::open(archive));
    std::error_code ec;
    // A restore may be the first thing done on a new machine, so the folder may not exist yet.
    fs::create_directories(data, ec);
    auto lock = MaintenanceLock::acquire(data);
    return restore_locked(data, reader, pool);
}

// Completes a journaled restore, then clears leftovers of stopped runs. It must run before the
// database is opened, since it renames the database files.
Result<void> finish_interrupted_restore(const fs::path& data) {
    // Does not wait: a holder of the lock may be in the middle of a backup or restore whose work
    // folders look just like leftovers. Success is returned although nothing was done.
    auto lock = MaintenanceLock::try_acquire(data);
    if (!lock) {
        logging::warn(kLog, "another Vellumora process is working on the data folder");
        return {};
    }
    // Comes before the sweep, and a failure returns without sweeping, because the loop below
    // deletes every staging folder, including one a remaining journal still needs.
    if (auto r = finish_journal(data); !r) {
        return fail(Error::wrap("Finishing an interrupted restore failed", r.error()));
    }
    const std::string journal_temp = temporary_name_prefix(kRestoreJournalName);
    // The temporary journal name of earlier versions.
    const std::string old_journal_temp = std::string(kRestoreJournalName) + ".tmp";
    std::error_code ec;
    fs::directory_iterator it(data, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        std::error_code rec;
        // With the lock held and no journal left, no run can be using these folders.
        if (name.starts_with(kWorkFolderPrefix) || name.starts_with(kStagingPrefix)) {
            fs::remove_all(it->path(), rec);
        } else if (name.starts_with(kPrePrefix) && fs::is_empty(it->path(), rec) && !rec) {
            // Only an empty pre-restore folder goes, left by a restore that stopped before its
            // first move. One with contents holds the learner's earlier data and is kept.
            fs::remove(it->path(), rec);
        } else if (name.starts_with(journal_temp) || name == old_journal_temp) {
            // A temporary journal never got its final name, so no move was made on its account.
            fs::remove(it->path(), rec);
        }
    }
    return {};
}

}  // namespace vellumora::backup
