// The test program keeps out of the home of whoever runs it: run under an empty HOME, suites that
// open the log and the backups' cache folder leave that HOME as empty as they found it.

#include "support/private_home.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/spawn.hpp"
#include "support/temp_home.hpp"

namespace vellumora::testing {
namespace {

namespace fs = std::filesystem;

TEST(PrivateHome, TheTestsLeaveTheHomeOfWhoeverRunsThemEmpty) {
    // This process already lives in a home of its own.
    const char* own = std::getenv("HOME");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(fs::path(own), private_home());
    EXPECT_TRUE(fs::is_directory(private_home()));

    TempDir runner;
    const fs::path home = runner.path() / "home";
    fs::create_directories(home);
    auto env = environment(
        {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"});
    env.push_back("HOME=" + home.string());
    const fs::path err = runner.path() / "stderr.txt";
    // The permission store's and the pool's suites log, the archive check writes in the
    // backups' cache folder.
    const pid_t pid =
        spawn_program({fs::read_symlink("/proc/self/exe").string(),
                       "--gtest_filter=PermissionStoreTest.*:PoolTest.*:ArchiveCheck.*"},
                      runner.path(), env, err, true);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(err);

    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        left.push_back(entry.path().lexically_relative(home).string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace vellumora::testing
