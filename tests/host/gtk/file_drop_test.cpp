#include "host/gtk/file_drop.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/gtk/display.hpp"
#include "host/gtk/gtk_dialogs.hpp"
#include "host/gtk/gtk_host.hpp"
#include "support/temp_home.hpp"

namespace vellumora::gtk {
namespace {

TEST(DroppedPaths, KeepsLocalFilesInOrderOnceEach) {
    struct Case {
        std::vector<std::string> uris;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {{"file:///m/Lesson%20one.mp4", "file:///m/b.webm"}, {"/m/Lesson one.mp4", "/m/b.webm"}},
        {{"file://localhost/m/a.mp4", "file://LOCALHOST/m/b.mp4"}, {"/m/a.mp4", "/m/b.mp4"}},
        // Another machine's file, a web address, a relative or broken URI: none is a file here.
        {{"file://server/share/a.mp4", "https://example.test/a.mp4", "a.mp4", "file:///m/%zz"}, {}},
        {{"file:///m/a.mp4", "file:///m/%61.mp4", "file:///m/a.mp4"}, {"/m/a.mp4"}},
        {{"file:///m/%C3%A9t%C3%A9.mp3"}, {"/m/\xC3\xA9t\xC3\xA9.mp3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(dropped_paths(c.uris), c.paths) << c.uris.front();
}

TEST(DroppedPaths, HandsOverAtMostTheLimit) {
    std::vector<std::string> uris;
    for (int i = 0; i < 1005; ++i) uris.push_back("file:///m/" + std::to_string(i) + ".mp4");
    const auto paths = dropped_paths(uris);
    ASSERT_EQ(paths.size(), kMaxDroppedFiles);
    EXPECT_EQ(paths.back(), "/m/999.mp4");
}

// In automation mode the dialogs answer from the file the variable names; outside it the
// variable is ignored and the learner's own dialogs answer.
TEST(DefaultDialogs, TheAnswerFileCountsOnlyInAutomationMode) {
    if (!testing::Display::instance().ready()) GTEST_SKIP() << testing::Display::instance().why();
    testing::TempDir dir;
    const auto answers = dir.path() / "answers.jsonl";
    testing::write_file(answers, "\"/m/a.mp4\"\n");
    testing::ScopedEnv env(kDialogAnswersVariable, answers.string());
    auto loop = std::make_shared<GtkMainLoop>();
    EXPECT_NE(dynamic_cast<GtkDialogs*>(default_dialogs(false, loop).get()), nullptr);
    auto scripted = default_dialogs(true, loop);
    EXPECT_EQ(dynamic_cast<GtkDialogs*>(scripted.get()), nullptr);
    EXPECT_EQ(scripted->pick_files({}), std::vector<std::filesystem::path>{"/m/a.mp4"});
    EXPECT_TRUE(scripted->pick_files({}).empty());
}

}  // namespace
}  // namespace vellumora::gtk
