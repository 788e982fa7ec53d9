// Stopping an automatic backup part-way (the exit path does so after its wait): nothing is
// published or pruned, nothing temporary stays, the database is as it was, and the next start
// writes the backup; and the check of a finished archive, which reads every entry's bytes.

#include <zip.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "backup/fixture.hpp"
#include "db/pool.hpp"
#include "host/setup.hpp"
#include "schema/open.hpp"
#include "support/wait.hpp"

namespace vellumora::backup {
namespace {

using namespace vellumora::backup::testing;
using vellumora::testing::TempHomeTest;
using vellumora::testing::wait_until;

class AutoBackupStop : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        populate(data(), "a", 2000);
        fs::create_directories(folder());
        write_file(folder() / "vellumora-auto-1000.zip", "an older backup");
    }
    void TearDown() override {
        set_step_hook({});
        TempHomeTest::TearDown();
    }
    [[nodiscard]] fs::path data() const { return data_dir(); }
    [[nodiscard]] fs::path folder() const { return data() / "auto_backups"; }
    // The files of the data folder but the lock and the database's own (compared by their rows).
    [[nodiscard]] std::map<std::string, std::string> contents() const {
        auto t = tree(data());
        std::erase_if(t, [](const auto& e) {
            return e.first == ".backup.lock" || e.first.starts_with("vellumora.db");
        });
        return t;
    }
    [[nodiscard]] std::vector<std::string> backups() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path().filename());
        return out;
    }
};

TEST_F(AutoBackupStop, AStoppedRunLeavesNothingAndTheNextStartTriesAgain) {
    // Where the stop request comes: before the run, while the database is copied, while libzip
    // compresses, while the finished archive is read back, and just before it would be published.
    const char* const stop_at[] = {nullptr, "backup:snapshot", "archive:progress", "backup:closed",
                                   "backup:verified"};
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));
    const auto rows = table_dump(data() / "vellumora.db");
    const auto before = contents();
    for (const char* at : stop_at) {
        SCOPED_TRACE(at ? at : "before the run");
        std::stop_source stop;
        if (!at) stop.request_stop();
        std::atomic<bool> reached{false};
        set_step_hook([&](std::string_view name) {
            if (at && name == at) {
                reached = true;
                stop.request_stop();
            }
        });
        auto r = run_auto_backup(data(), pool, stop.get_token());
        set_step_hook({});
        ASSERT_FALSE(r) << "the run was not stopped";
        EXPECT_TRUE(is_cancelled(r.error())) << r.error().text();
        if (at) {
            EXPECT_TRUE(reached);
        }
        EXPECT_EQ(contents(), before);
    }
    EXPECT_EQ(table_dump(data() / "vellumora.db"), rows);
    EXPECT_EQ(integrity(data() / "vellumora.db"), "ok");

    const std::int64_t now = unix_now_secs() * 1000;
    auto next = startup_auto_backup(data(), pool, now);
    ASSERT_TRUE(next) << next.error().text();
    ASSERT_EQ(next->kind, AutoBackupOutcome::Kind::Written);
    EXPECT_TRUE(complete_archive(next->path));
}

TEST_F(AutoBackupStop, AStopDuringCompactionKeepsTheDatabase) {
    auto pool = MUST(schema::open_database(data() / "vellumora.db"));
    {
        auto c = MUST(db::db_conn(pool));
        MUST(c->exec(
            "CREATE TABLE filler(b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < 3000) INSERT INTO filler SELECT randomblob(4000) FROM n; DROP TABLE "
            "filler; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    ASSERT_TRUE(vacuum_due(MUST(read_page_counts(pool))));
    const auto rows = table_dump(data() / "vellumora.db");
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    auto r = run_auto_backup(data(), pool, stop.get_token());
    stopper.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(is_cancelled(r.error())) << r.error().text();
    EXPECT_EQ(table_dump(data() / "vellumora.db"), rows);
    EXPECT_EQ(integrity(data() / "vellumora.db"), "ok");
    EXPECT_EQ(backups(), std::vector<std::string>{"vellumora-auto-1000.zip"});
}

TEST_F(AutoBackupStop, TheExitPathStopsTheStartUpBackupAfterItsWait) {
    host::HostOptions opts;
    opts.background_tasks = true;
    opts.startup_exit_wait = std::chrono::milliseconds(50);
    {
        host::Host host(opts);
        auto group = host.startup_work();
        std::atomic<bool> reached{false};
        // Holds the backup in its copy until the exit path asks it to stop (a minute at most).
        set_step_hook([&](std::string_view name) {
            if (name != "backup:snapshot") return;
            reached = true;
            wait_until([&] { return group->stop_token().stop_requested(); },
                       std::chrono::seconds(60));
        });
        ASSERT_TRUE(host.setup());
        ASSERT_TRUE(wait_until([&] { return reached.load(); }));
        host.shutdown();
        set_step_hook({});
        EXPECT_TRUE(group->stop_token().stop_requested());
    }
    // The backup left neither an archive nor anything temporary.
    EXPECT_EQ(backups(), std::vector<std::string>{"vellumora-auto-1000.zip"});
    for (const auto& [name, content] : tree(data())) {
        EXPECT_FALSE(name.starts_with(kWorkFolderPrefix) || name.find(".tmp-") != name.npos)
            << name;
    }

    // The next start, given time, writes the backup the stopped one did not.
    opts.startup_exit_wait = std::chrono::minutes(2);
    {
        host::Host host(opts);
        ASSERT_TRUE(host.setup());
        host.shutdown();
    }
    auto newest = newest_auto_backup(data());
    ASSERT_TRUE(newest);
    EXPECT_NE(newest->filename(), "vellumora-auto-1000.zip");
    EXPECT_TRUE(complete_archive(*newest));
}

// The check reads every entry to its end through one buffer; a damaged byte deep inside the
// database entry (past the first buffer) fails it, while the quick form that automatic backups
// do not use reads only the manifest.
TEST(ArchiveCheck, ReadsEveryEntryToItsEnd) {
    vellumora::testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    populate(data, "a", 2000);
    const fs::path archive = dir.path() / "b.zip";
    ASSERT_TRUE(write_backup(data, archive, false));
    ASSERT_TRUE(verify_archive(archive, true));

    int err = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    zip_discard(za);
    ASSERT_GT(st.comp_size, 4 * kVerifyBufferBytes);
    {
        std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
        const auto at = static_cast<std::streamoff>(3 * kVerifyBufferBytes);
        f.seekg(at);
        char c = 0;
        f.get(c);
        f.seekp(at);
        f.put(static_cast<char>(c ^ 0x5A));
    }
    auto full = verify_archive(archive, true);
    ASSERT_FALSE(full);
    EXPECT_TRUE(full.error().text().starts_with("Finalize archive failed: "))
        << full.error().text();
    EXPECT_TRUE(verify_archive(archive, false));
}

}  // namespace
}  // namespace vellumora::backup
