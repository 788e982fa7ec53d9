// Private folders of a run and the start's sweep of those a killed process left behind.

#include "core/private_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/temp_home.hpp"

namespace vellumora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename());
    return out;
}

// A folder whose marker nobody holds goes with what it holds; one in use, and one without a
// marker (made by anything else), stay.
TEST(PrivateFolders, TheSweepTakesOnlyFoldersNoProcessHolds) {
    testing::TempDir tmp;
    testing::ScopedEnv env("TMPDIR", tmp.path().string());
    fs::path used;
    {
        auto in_use = PrivateFolder::create("cut");
        ASSERT_TRUE(in_use) << in_use.error().text();
        used = in_use->path();
        EXPECT_EQ(fs::status(used).permissions() & fs::perms::all, fs::perms::owner_all);
        const auto left = tmp.path() / "vellumora-cut-left";
        fs::create_directories(left / "inner");
        testing::write_file(left / std::string(kInUseMarker), "");
        testing::write_file(left / "inner" / "audio.wav", "pcm");
        fs::create_directories(tmp.path() / "vellumora-notes");

        EXPECT_EQ(remove_abandoned_private_folders(), 1u);
        EXPECT_EQ(names_in(tmp.path()),
                  (std::set<std::string>{used.filename(), "vellumora-notes"}));
    }
    EXPECT_FALSE(fs::exists(used));
}

}  // namespace
}  // namespace vellumora
