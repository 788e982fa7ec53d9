// The damaged-database recovery at start, with the scripted dialogs and real archives.

#include "host/recovery.hpp"

#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "backup/backup.hpp"
#include "backup/fixture.hpp"
#include "host/setup.hpp"
#include "platform/headless/recording.hpp"
#include "schema/open.hpp"

namespace vellumora::host {
namespace {

using namespace vellumora::backup::testing;
using vellumora::testing::ScopedTz;
using vellumora::testing::TempHomeTest;

// 2025-03-07 18:05 UTC in milliseconds.
constexpr std::int64_t kMarch7 = 1741370700000;

// Checks what happens when the database cannot be opened at start: how a backup's file name
// becomes a date, and how the recovery asks, restores and ends the program. The fixture fills a
// data folder and remembers its state, then a test adds archives and spoils the database file, in
// that order, because the archives are taken from the live folder. start() then opens the database
// and passes a failure to recover_or_exit with scripted answers. The empty-file test goes through
// the whole Host setup instead. Results are read from the recorded dialogs, the exit code and the
// files on disk.
TEST(BackupDateText, LocalTimeOfTheNumber) {
    const std::string name = fmt::format("vellumora-auto-{}.zip", kMarch7);
    {
        ScopedTz utc("UTC");
        EXPECT_EQ(backup_date_text(name), "2025-03-07 18:05");
    }
    {
        ScopedTz ahead("UTC-1");  // POSIX: one hour ahead of UTC
        EXPECT_EQ(backup_date_text(name), "2025-03-07 19:05");
    }
    ScopedTz utc("UTC");
    // The number here is the largest int64, so it parses, but as milliseconds it lies about 292
    // million years ahead; it gets the same fall-back text as a name without a number.
    EXPECT_EQ(backup_date_text("vellumora-auto-9223372036854775807.zip"), "an earlier date");
    EXPECT_EQ(backup_date_text("vellumora-auto-abc.zip"), "an earlier date");
    // Minus one millisecond is 23:59:59.999 on the last day of 1969, so the division to seconds
    // must round down; rounding towards zero would give 1970-01-01 00:00.
    EXPECT_EQ(backup_date_text("vellumora-auto--1.zip"), "1969-12-31 23:59");
}

class DamagedDatabase : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        populate(data(), "good");
        // Taken before a test touches the folder, so the rows read after a restore have something
        // good to be compared with.
        good = folder_state(data());
    }
    [[nodiscard]] fs::path data() const { return data_dir(); }
    // Archives the folder as it is now, so call it before damage(), or the archive would hold the
    // spoiled file. The number goes into the name alone and does not change the content.
    void add_auto_backup(std::int64_t n) {
        fs::create_directories(data() / "auto_backups");
        ASSERT_TRUE(backup::write_backup(
            data(), data() / "auto_backups" / fmt::format("vellumora-auto-{}.zip", n), false));
    }
    // Overwrites the file with 8192 letters, which lack the SQLite header, so the open fails. The
    // two side files go too, since pages kept in a write-ahead log could stand in for the
    // overwritten ones.
    void damage() {
        write_file(data() / "vellumora.db", std::string(8192, 'G'));
        fs::remove(data() / "vellumora.db-wal");
        fs::remove(data() / "vellumora.db-shm");
    }
    // The start-up: finish restores, open, and on a damaged file hand over to the recovery.
    std::optional<int> start(platform::Dialogs& dialogs) {
        EXPECT_TRUE(run_startup_recovery(data()));
        auto pool = schema::open_database(data() / "vellumora.db");
        // No value means the database opened and the start may go on; a number is the exit code
        // chosen by the recovery.
        if (pool) return std::nullopt;
        return recover_or_exit(pool.error(), data(), dialogs);
    }
    FolderState good;
};

TEST_F(DamagedDatabase, OffersTheNewestBackupAndRestoresIt) {
    ScopedTz utc("UTC");
    // One day is 86,400,000 ms, so this archive is dated 2025-03-06 18:05. Both archives hold the
    // same data, and the date in the dialog tells which was picked.
    add_auto_backup(kMarch7 - 86'400'000);
    add_auto_backup(kMarch7);
    damage();
    platform::ScriptedDialogs dialogs;
    dialogs.script(std::size_t{0});  // "Restore"
    // A successful restore still ends with 1: the program does not carry on with the restored file
    // but asks to be started again.
    EXPECT_EQ(start(dialogs), 1);
    auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].message.title, "Restore from backup?");
    EXPECT_EQ(asked[0].message.icon, platform::MessageIcon::Error);
    EXPECT_EQ(asked[0].message.buttons, (std::vector<std::string>{"Restore", "Quit"}));
    // rfind with position 0 can match at the very start alone, which makes this a prefix test.
    EXPECT_EQ(asked[0].message.text.rfind("Your data file is damaged and cannot be opened.\n\nYou "
                                          "can restore the backup from 2025-03-07 18:05. Anything",
                                          0),
              0u)
        << asked[0].message.text;
    EXPECT_NE(asked[0].message.text.find("not a database"), std::string::npos);
    EXPECT_EQ(asked[1].message.title, "Backup restored");
    EXPECT_EQ(asked[1].message.text, "Your data has been restored. Please start the app again.");

    // The next start opens the restored database without a dialog.
    platform::ScriptedDialogs again;
    EXPECT_EQ(start(again), std::nullopt);
    EXPECT_TRUE(again.asked().empty());
    EXPECT_EQ(folder_state(data()).rows, good.rows);
}

TEST_F(DamagedDatabase, NoBackup) {
    damage();
    platform::ScriptedDialogs dialogs;
    EXPECT_EQ(start(dialogs), 1);
    auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message.title, "Cannot open your data");
    // Without a backup there is nothing to choose, so the message carries no buttons of its own.
    EXPECT_TRUE(asked[0].message.buttons.empty());
    EXPECT_TRUE(asked[0].message.text.starts_with(
        "Your data file is damaged and there is no backup to restore from.\n\n"));
    EXPECT_TRUE(asked[0].message.text.ends_with("\n\nThe file is at:\n" +
                                                (data() / "vellumora.db").string()));
}

TEST_F(DamagedDatabase, QuitOrCloseRestoresNothing) {
    add_auto_backup(kMarch7);
    damage();
    const std::string damaged = read_file(data() / "vellumora.db");
    // Button 1 is "Quit"; the second round scripts no answer, which stands for closing the dialog.
    // Both rounds can share one damaged file because neither may change it.
    for (bool quit : {true, false}) {
        platform::ScriptedDialogs dialogs;
        if (quit) dialogs.script(std::size_t{1});
        EXPECT_EQ(start(dialogs), 1);
        EXPECT_EQ(dialogs.asked().size(), 1u);
        EXPECT_EQ(read_file(data() / "vellumora.db"), damaged);
    }
}

// A database file cut to 0 bytes would open as a new, empty library; with automatic backups at
// hand the start treats it as damaged and offers the newest one. Without any it is a first start.
TEST_F(DamagedDatabase, EmptyFileWithBackupsIsDamaged) {
    ScopedTz utc("UTC");
    add_auto_backup(kMarch7 - 86'400'000);
    add_auto_backup(kMarch7);
    write_file(data() / "vellumora.db", "");
    fs::remove(data() / "vellumora.db-wal");
    fs::remove(data() / "vellumora.db-shm");
    // The declined round must come first: it leaves the 0-byte file in place, which the restoring
    // round needs as its starting point.
    for (bool restore : {false, true}) {
        auto dialogs = std::make_shared<platform::ScriptedDialogs>();
        if (restore) dialogs->script(std::size_t{0});
        HostOptions options;
        options.dialogs = dialogs;
        Host host(options);
        auto r = host.setup();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), kExitRequested);
        EXPECT_EQ(host.requested_exit(), 1);
        auto asked = dialogs->asked();
        // Declining shows the question alone; restoring adds the closing notice.
        ASSERT_EQ(asked.size(), restore ? 2u : 1u);
        EXPECT_EQ(asked[0].message.title, "Restore from backup?");
        EXPECT_NE(asked[0].message.text.find("restore the backup from 2025-03-07 18:05."),
                  std::string::npos);
        EXPECT_TRUE(asked[0].message.text.ends_with("\n\nthe database file is empty (0 bytes)"));
        if (!restore) {
            EXPECT_EQ(fs::file_size(data() / "vellumora.db"), 0u);
        }
    }
    {
        // Restored: the next start opens the backup's data.
        Host host;
        ASSERT_TRUE(host.setup());
    }
    EXPECT_EQ(folder_state(data()).rows, good.rows);

    // With the archives gone, the same 0-byte file must now pass as a first start.
    fs::remove_all(data() / "auto_backups");
    write_file(data() / "vellumora.db", "");
    fs::remove(data() / "vellumora.db-wal");
    fs::remove(data() / "vellumora.db-shm");
    Host fresh;
    EXPECT_TRUE(fresh.setup());
}

TEST_F(DamagedDatabase, FailedRestoreIsReported) {
    fs::create_directories(data() / "auto_backups");
    // The name is well formed, so the archive is offered, but it has no manifest.json, and that
    // comes to light when the restore reads it.
    make_zip(data() / "auto_backups" / fmt::format("vellumora-auto-{}.zip", kMarch7),
             {{"vellumora.db", "x"}});
    damage();
    platform::ScriptedDialogs dialogs;
    dialogs.script(std::size_t{0});
    EXPECT_EQ(start(dialogs), 1);
    auto asked = dialogs.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].message.title, "Restore failed");
    EXPECT_EQ(asked[1].message.icon, platform::MessageIcon::Info);
    EXPECT_EQ(
        asked[1].message.text,
        "The backup could not be restored.\n\nmanifest.json missing \u2014 not a valid backup");
}

}  // namespace
}  // namespace vellumora::host
