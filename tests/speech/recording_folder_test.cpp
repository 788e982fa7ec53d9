// The folder dialog for saving voice recordings.

#include "speech/recording_folder.hpp"

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/main_loop.hpp"
#include "platform/headless/recording.hpp"

namespace vellumora::speech {
namespace {

// Runs the folder picker in a bare app with a headless main loop, once with scripted dialogs
// placed in the app's state store and once with none. The destructor body shuts the runtime down
// before the app and the runtime pointer are destroyed.
struct BareApp {
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(2, 2);
    App app{runtime, std::make_shared<HeadlessMainLoop>(), std::make_shared<RecordingEventSink>()};
    ~BareApp() { runtime->shutdown(); }
};

TEST(RecordingFolder, AsksForOneFolderWithEveryOptionUnset) {
    BareApp b;
    auto dialogs = std::make_shared<platform::ScriptedDialogs>();
    b.app.states().manage<platform::Dialogs>(dialogs);
    // One answer for two requests: the second finds the script used up and comes back as a
    // cancelled dialog.
    dialogs->script(std::vector<std::filesystem::path>{"/home/me/recordings"});
    auto chosen = pick_recording_folder_on_blocking_pool(b.app);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->value(), std::filesystem::path("/home/me/recordings"));
    auto cancelled = pick_recording_folder_on_blocking_pool(b.app);
    // The outer result says whether the task ran, the inner optional whether a folder was chosen,
    // so cancelling is no error.
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());

    const auto asked = dialogs->asked();
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& a : asked) {
        EXPECT_EQ(a.kind, platform::ScriptedDialogs::Asked::Kind::PickFolder);
        EXPECT_TRUE(a.file.title.empty());
        EXPECT_TRUE(a.file.filters.empty());
        EXPECT_FALSE(a.file.default_path.has_value());
        EXPECT_FALSE(a.file.multiple);
    }
}

TEST(RecordingFolder, WithoutADialogFacilityTheTaskFailsAndTheProgramGoesOn) {
    BareApp b;
    auto r = pick_recording_folder_on_blocking_pool(b.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Dialog task: state() called before manage() for vellumora::platform::Dialogs");
}

}  // namespace
}  // namespace vellumora::speech
