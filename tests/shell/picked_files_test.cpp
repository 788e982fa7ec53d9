// Files chosen in save dialogs: a target that does not exist yet is held by its folder's
// canonical form and its name, so another spelling of the same target is accepted and nothing
// else is.

#include "shell/picked_files.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::shell {
namespace {

class SaveTargets : public testing::TempHomeTest {};

TEST_F(SaveTargets, ChosenTargetsOnlyInAnySpelling) {
    const auto folder = dir->path() / "clips";
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_directory_symlink(folder, dir->path() / "link");
    PickedFilesState picked;
    picked.remember_save_target((folder / "clip.mp3").string());
    EXPECT_TRUE(picked.is_save_target((folder / "clip.mp3").string()));
    EXPECT_TRUE(picked.is_save_target((folder / "sub" / ".." / "clip.mp3").string()));
    EXPECT_TRUE(picked.is_save_target((dir->path() / "link" / "clip.mp3").string()));
    EXPECT_FALSE(picked.is_save_target((folder / "other.mp3").string()));
    EXPECT_FALSE(picked.is_save_target((folder / "sub" / "clip.mp3").string()));
    // A save target is not a picked file to read or open, and the other way round.
    EXPECT_FALSE(picked.is_picked_path((folder / "clip.mp3").string()));
    testing::write_file(folder / "read.srt", "x");
    picked.remember_picked_path((folder / "read.srt").string());
    EXPECT_FALSE(picked.is_save_target((folder / "read.srt").string()));

    // Nothing is remembered for a folder that does not exist or a path without a file name.
    picked.remember_save_target((dir->path() / "missing" / "a.mp3").string());
    std::filesystem::create_directories(dir->path() / "missing");
    EXPECT_FALSE(picked.is_save_target((dir->path() / "missing" / "a.mp3").string()));
    picked.remember_save_target(folder.string() + "/");
    EXPECT_FALSE(picked.is_save_target(folder.string() + "/"));
    EXPECT_FALSE(picked.is_save_target(""));
}

}  // namespace
}  // namespace vellumora::shell
