// The command-line program on a data folder whose disk is full: a small file system of the
// test's own (a tmpfs in a mount namespace of its own), filled up. Every command answers that the
// disk is full and where, and exits with 1 (no abort); once space is freed, everything stored
// before is there as it was. Also a migration that finds no room for its safety copy.
//
// Mounting needs the right to make a mount namespace (root here); where it is missing, the tests
// are skipped with a line saying so.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "mcp/fixture.hpp"
#include "support/cli.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CliRun;

// A tmpfs of `size` at `point`, in a mount namespace that a child process (unshare) holds for the
// object's life. The test reaches its files through that child's view of the file system
// (/proc/{pid}/root) and runs programs inside the namespace with nsenter.
class SmallFileSystem {
  public:
    // The mounted file system, or why it could not be mounted.
    static std::unique_ptr<SmallFileSystem> mount(const fs::path& point, const std::string& size,
                                                  std::string& why) {
        fs::create_directories(point);
        auto holder = spawn_process(
            "unshare",
            {"--mount", "--propagation", "private", "sh", "-c",
             R"(mount -t tmpfs -o "size=$1" tmpfs "$0" && echo mounted && exec cat >/dev/null)",
             point.string(), size},
            {.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe, .stdin_pipe = true});
        if (!holder) {
            why = "unshare: " + holder.error().text();
            return nullptr;
        }
        std::string line;
        char c = 0;
        while (line.size() < 64 && ::read(holder->stdout_fd(), &c, 1) == 1 && c != '\n') {
            line += c;
        }
        if (line != "mounted") {
            why = holder->read_stderr_all();
            return nullptr;
        }
        return std::unique_ptr<SmallFileSystem>(new SmallFileSystem(point, std::move(*holder)));
    }

    // `inside` (a path below the mount point) as the test sees it.
    [[nodiscard]] fs::path seen(const fs::path& inside) const {
        return fs::path("/proc") / std::to_string(holder.pid()) / "root" / inside.relative_path();
    }

    // vellumora-cli inside the namespace, with its folders on the small file system.
    CliRun cli(const std::string& command, const json& args) {
        auto child = spawn_process(
            "nsenter",
            {"--mount=/proc/" + std::to_string(holder.pid()) + "/ns/mnt", "--",
             (testing::build_tree() / "vellumora-cli").string(), "call", command, args.dump()},
            {.stdout_mode = StreamMode::Pipe,
             .stderr_mode = StreamMode::Pipe,
             .extra_env = {"HOME=" + (point / "home").string(),
                           "XDG_DATA_HOME=" + (point / "data").string(),
                           "XDG_CACHE_HOME=" + (point / "cache").string(),
                           "XDG_CONFIG_HOME=" + (point / "config").string()}});
        if (!child) return {-1, "", child.error().text()};
        auto output = child->read_output_all();
        auto status = child->wait();
        return {status ? *status : -1, output.out, output.err};
    }

    [[nodiscard]] fs::path data() const { return point / "data" / "com.vellumora.player"; }

    // Fills the file system with one file until nothing more fits, then gives `keep` bytes back.
    void fill(off_t keep = 0) {
        const fs::path file = seen(point / "filler");
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << file;
        const std::string block(1 << 16, 'f');
        for (std::size_t chunk = block.size(); chunk > 0; chunk /= 4) {
            while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const int cut = keep > 0 ? ::ftruncate(fd, size > keep ? size - keep : 0) : 0;
        ::close(fd);
        ASSERT_EQ(cut, 0) << "the room asked for was not given back";
    }
    void free_space() { fs::remove(seen(point / "filler")); }

  private:
    SmallFileSystem(fs::path point, ChildProcess holder)
        : point(std::move(point)), holder(std::move(holder)) {}
    fs::path point;
    ChildProcess holder;
};

class FullDisk : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        std::string why;
        small = SmallFileSystem::mount(dir->path() / "small", "48m", why);
        if (!small) GTEST_SKIP() << "cannot mount a small file system of the test's own: " << why;
    }

    // Run and expected to succeed: the answer.
    json ok(const std::string& command, const json& args) {
        const CliRun run = small->cli(command, args);
        EXPECT_EQ(run.status, 0) << command << ": " << run.err;
        return run.status == 0 ? json::parse(run.out, nullptr, false) : json();
    }
    // Run on the full disk: exit 1 with the text that says so and where; never an abort. What it
    // wrote on its standard error.
    std::string refused_for_full_disk(const std::string& command, const json& args) {
        SCOPED_TRACE(command);
        const CliRun run = small->cli(command, args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("The disk that holds " + small->data().string() +
                               " is full. Free some space, then start again. ("),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("fatal error"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        return run.err;
    }

    std::unique_ptr<SmallFileSystem> small;
};

json conversation(const std::string& id, const std::string& text) {
    return {
        {"id", id},
        {"title", "Chat " + id},
        {"createdAt", 1},
        {"updatedAt", 2},
        {"pinned", false},
        {"messages", json::array({json::array({id + "-m", "user", text, 1, nullptr, nullptr})})}};
}

// The very first start on a full disk (no database yet) says so at once and exits with 1, as a
// later start does: no wait for a connection that cannot open, no abort.
TEST_F(FullDisk, AFirstStartOnAFullDiskSaysSoAtOnce) {
    small->fill();
    const auto started = std::chrono::steady_clock::now();
    const std::string said = refused_for_full_disk("setting_get", {{"key", "x"}});
    // Far below the 30 s the pool would wait for its connections.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(said.find("timed out"), std::string::npos) << said;
}

TEST_F(FullDisk, EveryCommandSaysTheDiskIsFullAndNothingStoredIsLost) {
    ok("setting_set", {{"key", "reminder_time"}, {"value", "08:30"}});
    ok("tool_permissions_set", {{"tool", "bash"}, {"level", "always_allow"}});
    ok("skills_save", {{"name", "kept"}, {"description", "Kept"}, {"body", "Before."}});
    ok("convo_upsert", conversation("c1", "before"));
    ok("connectors_save", mcp::testing::fake_stdio_input("Kept"));
    const json before = {ok("tool_permissions_list", json::object()),
                         ok("skills_list", json::object()), ok("connectors_list", json::object()),
                         ok("convo_get_messages", {{"convId", "c1"}})};

    small->fill();
    // The log's index cannot grow: SQLite's "disk I/O error", with the system's ENOSPC behind it.
    const std::string said =
        refused_for_full_disk("setting_set", {{"key", "reminder_time"}, {"value", "21:00"}});
    EXPECT_NE(said.find("(Failed to open database: disk I/O error)"), std::string::npos) << said;
    refused_for_full_disk("tool_permissions_set", {{"tool", "bash"}, {"level", "never_allow"}});
    refused_for_full_disk("skills_save",
                          {{"name", "kept"}, {"description", "Kept"}, {"body", "After."}});
    refused_for_full_disk("convo_upsert", conversation("c1", "after"));
    refused_for_full_disk("connectors_save", mcp::testing::fake_stdio_input("Added"));

    small->free_space();
    EXPECT_EQ(ok("setting_get", {{"key", "reminder_time"}}), "08:30");
    const json after = {ok("tool_permissions_list", json::object()),
                        ok("skills_list", json::object()), ok("connectors_list", json::object()),
                        ok("convo_get_messages", {{"convId", "c1"}})};
    EXPECT_EQ(after, before);
}

// An older database is copied before it is migrated; without room for the copy the start stops
// with the full disk's text, and the database and its folder are as they were.
TEST_F(FullDisk, AMigrationWithoutRoomForItsCopyChangesNothing) {
    // Made here and copied in: SQLite resolves the path it opens, which would leave the small
    // file system's namespace.
    const fs::path made = dir->path() / "old.db";
    {
        auto conn = db::Connection::open(made.string(), db::kOpenFlags);
        ASSERT_TRUE(conn) << conn.error().text();
        auto filled = (*conn)->exec(
            "PRAGMA journal_mode = WAL;"
            "CREATE TABLE videos (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT UNIQUE NOT NULL,"
            " title TEXT NOT NULL DEFAULT '', created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
            " INSERT INTO videos (path, title) SELECT '/m/' || i || '.mp4', hex(randomblob(400))"
            " FROM n;"
            "PRAGMA user_version = 40;");
        ASSERT_TRUE(filled) << filled.error().text();
    }
    const std::string bytes = testing::read_file(made);
    ASSERT_GT(bytes.size(), 2u << 20);
    const fs::path data = small->seen(small->data());
    fs::create_directories(data);
    fs::copy_file(made, data / "vellumora.db");

    // Room for the log's index and the log file's lines, not for a copy of the database.
    small->fill(512 << 10);
    const std::string said = refused_for_full_disk("setting_get", {{"key", "x"}});
    EXPECT_NE(said.find("snapshot copy of "), std::string::npos) << said;
    EXPECT_NE(said.find(": No space left on device)"), std::string::npos) << said;
    EXPECT_TRUE(testing::read_file(data / "vellumora.db") == bytes) << "the database changed";
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".bak"), std::string::npos) << "left behind: " << name;
    }

    small->free_space();
    EXPECT_EQ(ok("setting_get", {{"key", "x"}}), nullptr);
    const fs::path migrated = dir->path() / "migrated.db";
    fs::copy_file(data / "vellumora.db", migrated);
    auto conn = db::Connection::open(migrated.string(), db::kOpenFlags);
    ASSERT_TRUE(conn) << conn.error().text();
    auto version = (*conn)->query_scalar<std::int64_t>("PRAGMA user_version");
    auto videos = (*conn)->query_scalar<std::int64_t>("SELECT count(*) FROM videos");
    ASSERT_TRUE(version && *version && videos && *videos);
    EXPECT_EQ(**version, 57);
    EXPECT_EQ(**videos, 4000);
}

}  // namespace
}  // namespace vellumora::host
