// The search path's clean-up and the lookup of a command word on it.

#include "core/programs.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;

TEST(MergePathEntries, TrimsAndDropsEmptyAndRepeatedEntries) {
    struct Case {
        const char* given;
        const char* merged;
    };
    const Case cases[] = {
        {" /opt/tools : ::/usr/bin:/opt/tools", "/opt/tools:/usr/bin"},
        {"/a::/b", "/a:/b"},
        // Relative entries would find a bare command in whatever folder the program runs in.
        {".:/usr/bin:bin: ./x :", "/usr/bin"},
        {"/usr/bin:/USR/BIN:/usr/bin/", "/usr/bin:/USR/BIN:/usr/bin/"},
        {"", ""},
        {": : :", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_path_entries(c.given), c.merged) << c.given;
}

TEST(FindInPath, TakesTheFirstExecutableRegularFile) {
    const auto sh = find_in_path("sh", "/nonexistent::/usr/bin:/bin");
    ASSERT_TRUE(sh);
    EXPECT_TRUE(*sh == "/usr/bin/sh" || *sh == "/bin/sh") << *sh;

    testing::TempDir dir;
    const fs::path plain = dir.path() / "plain";
    const fs::path tool = dir.path() / "tools";
    fs::create_directories(plain);
    fs::create_directories(tool / "folder-tool");
    testing::write_file(plain / "mytool", "#!/bin/sh\n");
    testing::write_file(tool / "mytool", "#!/bin/sh\n");
    fs::permissions(plain / "mytool", fs::perms(0644));
    fs::permissions(tool / "mytool", fs::perms(0755));
    const std::string path = plain.string() + ":" + tool.string();

    // A file without an execute bit, and a folder of the name, are passed over.
    EXPECT_EQ(find_in_path("mytool", path), tool / "mytool");
    EXPECT_FALSE(find_in_path("folder-tool", path));
    EXPECT_FALSE(find_in_path("mytool", plain.string()));
    EXPECT_FALSE(find_in_path("", path));
    // A name holding "/" is found only as an absolute path.
    EXPECT_EQ(find_in_path((tool / "mytool").string(), ""), tool / "mytool");
    EXPECT_FALSE(find_in_path("tools/mytool", dir.path().string()));
    EXPECT_FALSE(find_in_path("./mytool", tool.string()));
    // Neither "." nor a relative folder is searched, even when it holds the program.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(tool);
    EXPECT_FALSE(find_in_path("mytool", ".:"));
    fs::current_path(dir.path());
    EXPECT_FALSE(find_in_path("mytool", "tools"));
    EXPECT_EQ(find_in_path("mytool", "tools:" + tool.string()), tool / "mytool");
    fs::current_path(old_cwd);
}

}  // namespace
}  // namespace vellumora
