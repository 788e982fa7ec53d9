// Replacing files whole: the atomic write, the publish step for files other writers fill, the
// exclusive rename and the small file checks, on real files in a temporary folder.

#include "core/files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename());
    return out;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(WriteFileAtomically, ReplacesTheTargetAndLeavesNothingElse) {
    TempDir dir;
    const fs::path target = dir.path() / "state.json";
    const mode_t old_mask = ::umask(022);
    for (Durability d : {Durability::Plain, Durability::Synced}) {
        ASSERT_TRUE(write_file_atomically(target, "first", d));
        EXPECT_EQ(read_file(target), "first");
        ::chmod(target.c_str(), 0600);
        ASSERT_TRUE(write_file_atomically(target, std::string(100'000, 'x'), d));
        EXPECT_EQ(read_file(target), std::string(100'000, 'x'));
        // The new file has the permissions asked for, not the old file's.
        EXPECT_EQ(mode_of(target), 0644u);
        ASSERT_TRUE(write_file_atomically(target, "", d, fs::perms(0600)));
        EXPECT_EQ(read_file(target), "");
        EXPECT_EQ(mode_of(target), 0600u);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json"});
    }
    ::umask(old_mask);
}

TEST(WriteFileAtomically, FailuresKeepTheOldTargetAndRemoveTheTemporaryFile) {
    TempDir dir;
    // No folder: nothing is created anywhere.
    auto missing = write_file_atomically(dir.path() / "no" / "file.txt", "x", Durability::Synced);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // The rename fails (a folder that is not empty holds the name): the folder is untouched and
    // the bytes written under the temporary name are gone.
    const fs::path taken = dir.path() / "taken";
    write_file(taken / "inside.txt", "keep");
    auto refused = write_file_atomically(taken, "new", Durability::Plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(read_file(taken / "inside.txt"), "keep");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"taken"});
}

// With a fixed temporary name, two writers truncate each other's half-written file and one of
// them renames a mixture over the target (or fails because the other already renamed it).
TEST(WriteFileAtomically, ConcurrentWritersEachReplaceTheFileWhole) {
    TempDir dir;
    const fs::path target = dir.path() / "shared.txt";
    ASSERT_TRUE(write_file_atomically(target, std::string(50'000, 'a'), Durability::Plain));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (char c : {'b', 'c', 'd'}) {
        writers.emplace_back([&, c] {
            const std::string text(50'000, c);
            for (int i = 0; i < 60; ++i) {
                if (!write_file_atomically(target, text, Durability::Plain)) ++failures;
            }
        });
    }
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const std::string seen = read_file(target);
            if (seen.size() != 50'000 || seen.find_first_not_of(seen.front()) != std::string::npos)
                ++torn;
        }
    });
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"shared.txt"});
}

TEST(PendingFile, PublishesOnceOrRemovesItsTemporaryFile) {
    TempDir dir;
    const fs::path target = dir.path() / "icon.png";
    write_file(target, "old");
    {
        auto pending = PendingFile::create(target);
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->path().parent_path(), dir.path());
        EXPECT_TRUE(pending->path().filename().string().starts_with(".icon.png.tmp-"));
        write_file(pending->path(), "abandoned");
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"icon.png"});

    auto pending = PendingFile::create(target);
    ASSERT_TRUE(pending);
    write_file(pending->path(), "new");
    EXPECT_EQ(read_file(target), "old") << "nothing shows before the publish";
    ASSERT_TRUE(pending->publish(Durability::Synced));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(pending->publish(Durability::Plain)) << "a second publish has nothing to move";
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"icon.png"});

    // Two pending files for one target never share a temporary name.
    auto a = PendingFile::create(target);
    auto b = PendingFile::create(target);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());

    const fs::path taken = dir.path() / "taken";
    write_file(taken / "inside", "x");
    auto blocked = PendingFile::create(taken);
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->publish(Durability::Plain));
    EXPECT_FALSE(fs::exists(blocked->path()));
    EXPECT_EQ(PendingFile::create(dir.path() / "no" / "x").error().text(),
              "No such file or directory");
}

// A temporary name is the target's name between "." and ".tmp-", then exactly the writers'
// random part: eight letters (a-z) or digits. Nothing else is taken for one.
TEST(AbandonedTemporaries, TheNamesTheWritersMake) {
    const struct {
        const char* name;
        std::optional<std::string_view> target;
    } cases[] = {
        {".a.wav.tmp-ab12cd34", "a.wav"},      {"..SKILL.md.bak.tmp-00000000", ".SKILL.md.bak"},
        {".x.tmp-1.tmp-zzzzzzzz", "x.tmp-1"},  {".my-notes.txt.tmp-1", std::nullopt},
        {".a.wav.tmp-ab12cd3", std::nullopt},  {".a.wav.tmp-ab12cd345", std::nullopt},
        {".a.wav.tmp-AB12CD34", std::nullopt}, {".a.wav.tmp-ab12-d34", std::nullopt},
        {"a.wav.tmp-ab12cd34", std::nullopt},  {".a.wav.tnp-ab12cd34", std::nullopt},
        {"..tmp-ab12cd34", std::nullopt},      {".tmp-ab12cd34", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(temporary_target(c.name), c.target) << c.name;
    // What the writers make is of that form.
    TempDir dir;
    auto pending = PendingFile::create(dir.path() / "a.wav");
    ASSERT_TRUE(pending) << pending.error().text();
    const std::string made = pending->path().filename().native();
    EXPECT_EQ(temporary_target(made), "a.wav");
}

// What a killed writer left for the store's own files is removed; a write in progress (its writer
// holds the file), a temporary file written just now, a link, the temporaries of files the store
// does not write and any other name are left alone.
TEST(AbandonedTemporaries, OnlyTheStoresLeftoversNoWriterHoldsAreRemoved) {
    TempDir dir;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto leftover = dir.path() / (temporary_name_prefix("a.wav") + "x1x1x1x1");
    const auto fresh = dir.path() / (temporary_name_prefix("a.wav") + "x2x2x2x2");
    const auto other = dir.path() / "c.wav";
    const auto link = dir.path() / (temporary_name_prefix("a.wav") + "x3x3x3x3");
    const auto not_ours = dir.path() / (temporary_name_prefix("notes.txt") + "x4x4x4x4");
    const auto learners = dir.path() / ".a.wav.tmp-1";
    for (const auto& p : {leftover, fresh, other, not_ours, learners}) write_file(p, "pcm");
    fs::create_symlink(other, link);
    auto writing = PendingFile::create(dir.path() / "a.wav");
    ASSERT_TRUE(writing) << writing.error().text();
    for (const auto& p : {leftover, other, not_ours, learners, writing->path()}) {
        fs::last_write_time(p, old);
    }
    const auto writing_name = writing->path().filename().string();

    EXPECT_EQ(remove_abandoned_temporaries(dir.path(), store_files({"a.wav", "b.wav"})), 1u);
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{fresh.filename(), other.filename(), link.filename(),
                                     not_ours.filename(), learners.filename(), writing_name}));
    EXPECT_EQ(remove_abandoned_temporaries(dir.path() / "missing", store_files({"a.wav"})), 0u);
}

TEST(CopyFileBytes, CopiesARegularFileAndSaysWhyItCannot) {
    TempDir dir;
    const std::string bytes(300'000, 'b');
    write_file(dir.path() / "from", bytes);
    write_file(dir.path() / "to", "older and longer than nothing");
    ASSERT_TRUE(copy_file_bytes(dir.path() / "from", dir.path() / "to"));
    EXPECT_EQ(read_file(dir.path() / "to"), bytes);
    EXPECT_EQ(copy_file_bytes(dir.path() / "missing", dir.path() / "x").error().text(),
              "No such file or directory");
    EXPECT_EQ(copy_file_bytes(dir.path(), dir.path() / "x").error().text(), "not a regular file");
}

// The system errors of a full disk carry their code, whatever text a caller wraps them in.
TEST(SystemError, AFullDiskIsMarked) {
    for (const int err : {ENOSPC, EDQUOT}) {
        EXPECT_TRUE(is_disk_full(Error::wrap("write x", system_error(err)))) << err;
    }
    EXPECT_EQ(system_error(ENOSPC).text(), "No space left on device");
    EXPECT_FALSE(is_disk_full(system_error(EIO)));
}

TEST(RenameNoReplace, RefusesAnExistingName) {
    TempDir dir;
    write_file(dir.path() / "a", "A");
    write_file(dir.path() / "b", "B");
    EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "b"), std::errc::file_exists);
    EXPECT_EQ(read_file(dir.path() / "a"), "A");
    EXPECT_EQ(read_file(dir.path() / "b"), "B");
    EXPECT_FALSE(rename_no_replace(dir.path() / "a", dir.path() / "c"));
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(rename_no_replace(dir.path() / "a", dir.path() / "d"),
              std::errc::no_such_file_or_directory);
}

TEST(FileChecks, MetadataAndLinks) {
    TempDir dir;
    const fs::path file = dir.path() / "file";
    write_file(file, "x");
    fs::create_symlink(file, dir.path() / "to-file");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "broken");
    fs::create_directories(dir.path() / "folder");
    struct Case {
        const char* name;
        bool readable;
        bool exists;
    };
    for (const Case& c :
         {Case{"file", true, true}, Case{"to-file", true, true}, Case{"broken", false, true},
          Case{"folder", true, true}, Case{"missing", false, false}}) {
        EXPECT_EQ(metadata_readable(dir.path() / c.name), c.readable) << c.name;
        EXPECT_EQ(exists_no_follow(dir.path() / c.name), c.exists) << c.name;
    }
}

TEST(CreateFreshFolder, NeverReusesAFolder) {
    TempDir dir;
    const fs::path base = dir.path() / ".staging_17";
    EXPECT_EQ(*create_fresh_folder(base), base);
    write_file(base / "kept", "x");
    EXPECT_EQ(*create_fresh_folder(base), dir.path() / ".staging_17_2");
    EXPECT_EQ(*create_fresh_folder(base), dir.path() / ".staging_17_3");
    EXPECT_EQ(read_file(base / "kept"), "x");
    EXPECT_EQ(create_fresh_folder(dir.path() / "no" / "x").error().text(),
              "No such file or directory");
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    const fs::path file = dir.path() / "store.json";
    write_file(file, "0123456789");
    EXPECT_EQ(read_regular_file(file, 10).value(), "0123456789");
    EXPECT_EQ(read_regular_file(file, 9).error().text(), "larger than 9 bytes");
    EXPECT_EQ(read_regular_file_prefix(file, 4).value(), "0123");
    EXPECT_EQ(read_regular_file_prefix(file, 40).value(), "0123456789");
    // A pipe without a writer would block a plain open; a folder is no file either.
    const fs::path pipe = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(read_regular_file(pipe, 10).error().text(), "not a regular file");
    EXPECT_EQ(read_regular_file_prefix(dir.path(), 10).error().text(), "not a regular file");
    EXPECT_EQ(read_regular_file(dir.path() / "missing", 10).error().text(),
              "No such file or directory");
}

TEST(SetAsideDamagedFile, MovesTheFileBesideUnderItsTime) {
    TempDir dir;
    const fs::path file = dir.path() / "state.json";
    write_file(file, "{broken");
    const auto moved = set_aside_damaged_file(file, 1700000000123);
    ASSERT_TRUE(moved) << moved.error().text();
    EXPECT_EQ(*moved, dir.path() / "state.json.damaged-1700000000123");
    EXPECT_EQ(read_file(*moved), "{broken");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"state.json.damaged-1700000000123"});
    write_file(file, "again");
    EXPECT_FALSE(set_aside_damaged_file(file, 1700000000123));  // never over an older copy
}

}  // namespace
}  // namespace vellumora
