// Kills a backup, an automatic backup or a restore at a seeded step in a child process, then
// checks that the next start finds either the old or the new data, a sound database, and no
// partial archive under a backup's name. VELLUMORA_KILL_SEED repeats a failing run.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "backup/archive.hpp"
#include "backup/auto_backup.hpp"
#include "backup/fixture.hpp"
#include "backup/restore.hpp"
#include "core/paths.hpp"
#include "host/recovery.hpp"
#include "support/wait.hpp"

namespace vellumora::backup {
namespace {

using namespace vellumora::backup::testing;
using vellumora::testing::TempHomeTest;

constexpr int kRuns = 12;
constexpr int kKilled = 77;

std::uint64_t seed_from_env() {
    if (const char* s = std::getenv("VELLUMORA_KILL_SEED")) return std::strtoull(s, nullptr, 10);
    return std::random_device{}();
}

// Runs `op` in a child that ends itself at its `kill_at`-th step; the number of steps the child
// took is written to `steps_file` when it finishes. True when the child was killed.
bool run_child(const std::function<void()>& op, int kill_at, const fs::path& steps_file) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int count = 0;
        set_step_hook([&](std::string_view) {
            if (++count == kill_at) ::_exit(kKilled);
        });
        op();
        write_file(steps_file, std::to_string(count));
        ::_exit(0);
    }
    int status = 0;
    bool ended = vellumora::testing::wait_until(
        [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the child did not end within 60 s";
        return false;
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kKilled) << WEXITSTATUS(status);
    return WEXITSTATUS(status) == kKilled;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
}

class KillTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        seed = seed_from_env();
        rng.seed(seed);
        fs::create_directories(out());
        populate(templ_a(), "old");
        old_state = folder_state(templ_a());
        copy_tree(templ_a(), data());
    }
    [[nodiscard]] fs::path data() const { return data_dir(); }
    [[nodiscard]] fs::path out() const { return dir->path() / "out"; }
    [[nodiscard]] fs::path templ_a() const { return dir->path() / "template-a"; }
    [[nodiscard]] fs::path steps_file() const { return dir->path() / "steps"; }

    // How many steps `op` takes when nothing stops it (it runs in a child, too).
    int count_steps(const std::function<void()>& op) {
        run_child(op, INT_MAX, steps_file());
        return std::stoi(read_file(steps_file()));
    }
    int pick(int steps) { return static_cast<int>(rng() % static_cast<std::uint64_t>(steps)) + 1; }

    // The start-up after a kill: an interrupted restore is finished before the database opens.
    void next_start() {
        auto r = host::run_startup_recovery(data());
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(integrity(data() / "vellumora.db"), "ok");
        for (const auto& e : fs::directory_iterator(data())) {
            const std::string name = e.path().filename();
            EXPECT_FALSE(name.starts_with(".backup_work_") ||
                         name.starts_with(".restore_staging_") ||
                         name.starts_with(".restore_journal"))
                << name;
        }
    }

    std::uint64_t seed = 0;
    std::mt19937_64 rng;
    FolderState old_state;
};

TEST_F(KillTest, BackupCreate) {
    SCOPED_TRACE(fmt::format("VELLUMORA_KILL_SEED={}", seed));
    const fs::path dest = out() / "backup.zip";
    auto op = [&] { (void)write_backup(data(), dest, true); };
    const int steps = count_steps(op);
    ASSERT_GT(steps, 3);
    for (int run = 0; run < kRuns; ++run) {
        const int at = pick(steps);
        SCOPED_TRACE(fmt::format("run {} killed at step {} of {}", run, at, steps));
        write_file(dest, "the user's older file");
        run_child(op, at, steps_file());
        next_start();
        EXPECT_EQ(folder_state(data()), old_state);
        // The archive was written in the cache folder: the learner's folder holds nothing but
        // the destination, and the start removed what the killed run left.
        EXPECT_EQ(tree(out()).size(), 1u);
        EXPECT_TRUE(tree(app_cache_dir() / kPendingArchiveFolder).empty());
        if (read_file(dest) != "the user's older file") {
            ASSERT_TRUE(complete_archive(dest));
            const fs::path check = dir->path() / "check";
            fs::remove_all(check);
            ASSERT_TRUE(restore_backup(check, dest, nullptr));
            EXPECT_EQ(folder_state(check), old_state);
        }
    }
}

TEST_F(KillTest, AutomaticBackup) {
    SCOPED_TRACE(fmt::format("VELLUMORA_KILL_SEED={}", seed));
    const fs::path folder = data() / "auto_backups";
    fs::create_directories(folder);
    ASSERT_TRUE(write_backup(data(), out() / "good.zip", false));
    std::vector<std::string> old;
    for (int k = 1; k <= 5; ++k) {
        old.push_back(fmt::format("vellumora-auto-{}.zip", 1'700'000'000'000LL + k * 1000));
        fs::copy_file(out() / "good.zip", folder / old.back());
    }
    auto op = [&] {
        auto pool = schema::open_database(data() / "vellumora.db");
        if (pool) (void)run_auto_backup(data(), *pool);
    };
    const int steps = count_steps(op);
    ASSERT_GT(steps, 3);
    for (int run = 0; run < kRuns; ++run) {
        const int at = pick(steps);
        SCOPED_TRACE(fmt::format("run {} killed at step {} of {}", run, at, steps));
        run_child(op, at, steps_file());
        next_start();
        EXPECT_EQ(folder_state(data()).rows, old_state.rows);
        std::size_t numbered = 0;
        bool old_all_there = true;
        for (const auto& o : old) old_all_there = old_all_there && fs::exists(folder / o);
        bool newer = false;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename();
            if (!auto_backup_name_filter(name)) continue;
            ++numbered;
            EXPECT_TRUE(complete_archive(e.path())) << name << " counts as a backup but is partial";
            newer = newer || std::find(old.begin(), old.end(), name) == old.end();
        }
        // A good archive is pruned only once a newer complete one took its place.
        EXPECT_TRUE(old_all_there || newer);
        EXPECT_GE(numbered, 5u);
        // Back to the five old archives for the next run.
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename();
            if (std::find(old.begin(), old.end(), name) == old.end()) fs::remove(e.path());
        }
        for (const auto& o : old) {
            if (!fs::exists(folder / o)) fs::copy_file(out() / "good.zip", folder / o);
        }
    }
}

TEST_F(KillTest, Restore) {
    SCOPED_TRACE(fmt::format("VELLUMORA_KILL_SEED={}", seed));
    const fs::path other = dir->path() / "template-b";
    populate(other, "new");
    const FolderState new_state = folder_state(other);
    ASSERT_TRUE(write_backup(other, out() / "b.zip", true));
    auto op = [&] { (void)restore_backup(data(), out() / "b.zip", nullptr); };
    const int steps = count_steps(op);
    ASSERT_GT(steps, 3);
    for (int run = 0; run < kRuns; ++run) {
        const int at = pick(steps);
        SCOPED_TRACE(fmt::format("run {} killed at step {} of {}", run, at, steps));
        copy_tree(templ_a(), data());
        run_child(op, at, steps_file());
        next_start();
        const FolderState now = folder_state(data());
        EXPECT_TRUE(now == old_state || now == new_state)
            << "rows " << now.rows.size() << ", voice " << now.voice;
        // The replaced items are kept, never lost.
        if (now == new_state) {
            bool kept = false;
            for (const auto& e : fs::directory_iterator(data())) {
                if (e.path().filename().string().starts_with(".pre_restore_")) {
                    kept = read_file(e.path() / "voice_profile.json") == old_state.voice;
                }
            }
            EXPECT_TRUE(kept);
        }
    }
}

}  // namespace
}  // namespace vellumora::backup
