// Every file the program replaces, made to fail half-way through its write (a file-size limit
// makes the write stop with EFBIG, as a full disk would): the old file must stay as it was and no
// temporary file may stay behind.

#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "backup/fixture.hpp"
#include "backup/restore.hpp"
#include "cloud/token_store.hpp"
#include "core/json.hpp"
#include "host/gtk/tray.hpp"
#include "host/gtk/window_state.hpp"
#include "host/setup.hpp"
#include "platform/headless/recording.hpp"
#include "platform/headless/services.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "schema/open.hpp"
#include "support/temp_home.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;
using backup::testing::make_zip;
using backup::testing::populate;
using backup::testing::tree;
using testing::read_file;
using testing::write_file;

// While it lives, no file of this process can grow past `bytes`: a write that crosses the limit
// writes what fits and then fails with EFBIG.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old);
        old_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, old_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old{};
    sighandler_t old_handler = SIG_DFL;
};

std::string random_bytes(std::size_t n) {
    std::mt19937_64 rng(42);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

// One writer that replaces a file: what it replaces, how to make it write, and the folders whose
// contents must be exactly as before a failed write (apart from the entries named in `ignored`,
// which belong to other work: locks, the database's own files, a restore's staging folders).
struct Case {
    std::string name;
    std::function<void()> prepare;
    rlim_t limit = 0;
    std::function<std::optional<std::string>()> write;  // the failure text, or nothing
    std::vector<fs::path> watched;
    // Entries of a watched folder left out: exact names, or name prefixes ending in "*".
    std::vector<std::string> ignored;
};

class ReplacedFiles : public testing::TempHomeTest {
  protected:
    [[nodiscard]] fs::path root() const { return dir->path() / "files"; }
    [[nodiscard]] fs::path data() const { return data_dir(); }
};

std::optional<std::string> failure_of(const Result<void>& r) {
    if (r) return std::nullopt;
    return r.error().text();
}

TEST_F(ReplacedFiles, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const fs::path text_file = root() / "export" / "track.srt";
    const fs::path placement = root() / "window" / ".window-state.json";
    const fs::path tray_dir = root() / "tray";
    const fs::path old_db = root() / "migrate" / "vellumora.db";
    const fs::path archive = root() / "out" / "backup.zip";
    const fs::path crafted = root() / "in" / "crafted.zip";
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    std::unique_ptr<host::Host> host;
    platform::MemoryCredentialStore secrets;
    db::DbPool pool;
    // Big enough that the database snapshot fits under the limit and the archive does not.
    const rlim_t archive_limit = 4u << 20;

    const std::vector<Case> cases = {
        {"text-file save",
         [&] {
             write_file(text_file, "old track");
             host::HostOptions opts;
             opts.dialogs = dialogs;
             host = std::make_unique<host::Host>(opts);
             ASSERT_TRUE(host->setup());
             dialogs->script(std::vector<fs::path>{text_file});
             dialogs->script(std::vector<fs::path>{text_file});
         },
         1024,
         [&]() -> std::optional<std::string> {
             auto out = host->call("save_text_dialog", Json{{"defaultName", "track.srt"},
                                                            {"content", std::string(8192, 'x')},
                                                            {"filters", Json::array()}});
             if (out.ok) return std::nullopt;
             return out.body;
         },
         {text_file.parent_path()},
         {}},
        {"token store",
         [&] {
             ASSERT_TRUE(cloud::auth_token_set_body(secrets, "session", std::string(3000, 's')));
         },
         1024,
         [&] { return failure_of(cloud::auth_token_set_body(secrets, "other", "value")); },
         {data()},
         {}},
        {"autostart entry",
         [&] { write_file(platform::autostart_file_path(), "[Desktop Entry]\nHidden=true\n"); },
         32,
         [&] { return failure_of(platform::XdgAutostart("/usr/bin/vellumora").enable()); },
         {platform::autostart_file_path().parent_path()},
         {}},
        {"window placement",
         [&] {
             fs::create_directories(placement.parent_path());
             ASSERT_TRUE(gtk::save_window_placement(placement, "other", {1, 2, 300, 200, false}));
         },
         32,
         [&] {
             return failure_of(
                 gtk::save_window_placement(placement, "main", {10, 20, 1300, 800, true}));
         },
         {placement.parent_path()},
         {}},
        {"tray picture",
         [&] { write_file(tray_dir / "tray-icon.png", "old picture"); },
         64,
         [&]() -> std::optional<std::string> {
             auto r = gtk::write_tray_icon(tray_dir);
             if (r) return std::nullopt;
             return r.error().text();
         },
         {tray_dir},
         {}},
        {"copy before migrating",
         [&] {
             fs::create_directories(old_db.parent_path());
             auto c = MUST(db::Connection::open(old_db.string(), db::kOpenFlags));
             MUST(c->exec(
                 "CREATE TABLE videos (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT "
                 "NULL, title TEXT NOT NULL DEFAULT '', created_at DATETIME DEFAULT "
                 "CURRENT_TIMESTAMP, junk BLOB);"
                 "INSERT INTO videos (path, junk) VALUES ('/m/a.mp4', randomblob(300000));"
                 "PRAGMA user_version = 40;"));
         },
         64 * 1024,
         [&]() -> std::optional<std::string> {
             auto r = schema::open_database(old_db);
             if (r) return std::nullopt;
             return r.error().text();
         },
         {old_db.parent_path()},
         // Opening the file switches it to write-ahead logging before the copy is taken; the
         // open's lock file, empty, stays beside the database.
         {"vellumora.db", "vellumora.db-wal", "vellumora.db-shm", "vellumora.db.lock"}},
        {"backup archive",
         [&] {
             populate(data(), "a");
             write_file(data() / "recordings" / "long.wav", random_bytes(2 * archive_limit));
             write_file(archive, "the learner's older archive");
         },
         archive_limit,
         [&]() -> std::optional<std::string> {
             auto r = backup::write_backup(data(), archive, true);
             if (r) return std::nullopt;
             return r.error().text();
         },
         {archive.parent_path(), data()},
         {".backup.lock"}},
        {"automatic backup",
         [&] {
             populate(data(), "a");
             write_file(data() / "voice_profile.json", random_bytes(2 * archive_limit));
             fs::create_directories(data() / "auto_backups");
             write_file(data() / "auto_backups" / "vellumora-auto-1000.zip", "an older backup");
             pool = MUST(schema::open_database(data() / "vellumora.db"));
         },
         archive_limit,
         [&]() -> std::optional<std::string> {
             auto r = backup::run_auto_backup(data(), pool);
             if (r) return std::nullopt;
             return r.error().text();
         },
         {data() / "auto_backups", data()},
         {".backup.lock", "vellumora.db-wal", "vellumora.db-shm"}},
        {"restore journal",
         [&] {
             populate(data(), "current");
             fs::create_directories(crafted.parent_path());
             make_zip(crafted, {{"voice_profile.json", "V"},
                                {"manifest.json", backup::testing::kValidManifest}});
         },
         16,
         [&]() -> std::optional<std::string> {
             auto r = backup::restore_backup(data(), crafted, nullptr);
             if (r) return std::nullopt;
             return r.error().text();
         },
         {data()},
         // The staging and pre-restore folders are the restore's own, removed at the next start.
         {".backup.lock", ".restore_staging_*", ".pre_restore_*"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data());
        fs::remove_all(root());
        c.prepare();
        if (::testing::Test::HasFatalFailure()) return;
        // Name -> size and digest of every entry below `folder` but the ignored ones.
        auto contents = [&](const fs::path& folder) {
            std::map<std::string, std::pair<std::size_t, std::size_t>> out;
            for (const auto& [name, bytes] : tree(folder)) {
                bool ignore = name.starts_with("logs");
                for (const auto& i : c.ignored) {
                    ignore =
                        ignore || (i.ends_with('*') ? name.starts_with(i.substr(0, i.size() - 1))
                                                    : name == i);
                }
                if (!ignore) out[name] = {bytes.size(), std::hash<std::string>{}(bytes)};
            }
            return out;
        };
        std::vector<std::map<std::string, std::pair<std::size_t, std::size_t>>> before;
        for (const auto& folder : c.watched) before.push_back(contents(folder));

        std::optional<std::string> failed;
        {
            FileSizeLimit limit(c.limit);
            failed = c.write();
        }
        ASSERT_TRUE(failed.has_value()) << "the write did not fail";
        SCOPED_TRACE(*failed);

        for (std::size_t i = 0; i < c.watched.size(); ++i) {
            EXPECT_EQ(contents(c.watched[i]), before[i]) << c.watched[i];
        }
        // Without the limit the same write succeeds: the limit is what stopped it.
        EXPECT_EQ(c.write(), std::nullopt);
        host.reset();
        pool = db::DbPool{};
    }
}

}  // namespace
}  // namespace vellumora
