/*
 * Saves window placements under separate labels in one file, reads each back, then overwrites that
 * file with unusable content to check that loading gives no placement and that a later save
 * recovers.
 */
#include "host/gtk/window_state.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

TEST(WindowState, SavesPerLabelAndIgnoresBadFiles) {
    testing::TempDir dir;
    const auto file = dir.path() / kWindowStateFileName;
    EXPECT_FALSE(load_window_placement(file, "main").has_value());  // no file yet

    ASSERT_TRUE(save_window_placement(file, "main", {10, 20, 1300, 800, true}));
    ASSERT_TRUE(save_window_placement(file, "other", {1, 2, 300, 200, false}));
    auto main = load_window_placement(file, "main");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->x, 10);
    EXPECT_EQ(main->y, 20);
    EXPECT_EQ(main->width, 1300);
    EXPECT_EQ(main->height, 800);
    EXPECT_TRUE(main->maximized);
    EXPECT_EQ(load_window_placement(file, "other")->width, 300);

    // The first two texts hold no JSON object at all; the other two have a `main` entry, but one
    // is incomplete and the other gives a width of 0.
    for (const char* bad : {"not json", "[]", R"({"main": {"x": 1}})",
                            R"({"main": {"x":0,"y":0,"width":0,"height":5}})"}) {
        testing::write_file(file, bad);
        EXPECT_FALSE(load_window_placement(file, "main").has_value()) << bad;
    }
    // A malformed file is replaced on the next save.
    ASSERT_TRUE(save_window_placement(file, "main", {0, 0, 1440, 900, false}));
    EXPECT_EQ(load_window_placement(file, "main")->width, 1440);
}

}  // namespace
}  // namespace vellumora::gtk
