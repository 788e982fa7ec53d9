// The setup sequence around the areas table: what it has registered before the first area
// installs, when the areas start, and the real table's stops on a program that never set up.

#include "host/areas.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "host/setup.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/headless/recording.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"
#include "support/temp_home.hpp"

namespace vellumora::host {
namespace {

std::vector<std::string> seen;

Result<void> first_install(AreaContext& ctx) {
    const auto& s = ctx.app.states();
    seen.push_back(fmt::format(
        "install: AppState {} Dialogs {} Opener {} CredentialStore {} Notifier {} Autostart {} "
        "KeepAwake {} MediaControlsFactory {}",
        s.try_get<AppState>() != nullptr, s.try_get<platform::Dialogs>() != nullptr,
        s.try_get<platform::Opener>() != nullptr, s.try_get<platform::CredentialStore>() != nullptr,
        s.try_get<platform::Notifier>() != nullptr, s.try_get<platform::Autostart>() != nullptr,
        s.try_get<platform::KeepAwake>() != nullptr,
        s.try_get<platform::MediaControlsFactory>() != nullptr));
    seen.push_back("data " + ctx.data.filename().string() + ", args " +
                   std::to_string(ctx.args.size()) + ", work group " +
                   (ctx.startup ? "yes" : "no"));
    return {};
}
Result<void> second_install(AreaContext&) {
    seen.push_back("install second");
    return {};
}
Result<void> first_start(AreaContext&) {
    seen.push_back("start first");
    return {};
}

constexpr Area kRecording[] = {
    {"first", nullptr, first_install, first_start},
    {"second", nullptr, second_install},
};

class HostAreas : public testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        seen.clear();
    }
    Result<void> run_setup(App& app, bool background) {
        SetupContext ctx{std::make_shared<platform::ScriptedDialogs>(),
                         std::make_shared<platform::RecordingOpener>(),
                         false,
                         background,
                         std::make_shared<WorkGroup>(),
                         {"/usr/bin/vellumora", "--hidden"}};
        std::optional<int> exit_code;
        return setup_app(app, ctx, exit_code, kRecording);
    }

    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>(1, 1);
};

TEST_F(HostAreas, AreasInstallOnTheRegisteredKernelAndStartOnlyWithBackgroundWork) {
    for (bool background : {false, true}) {
        SCOPED_TRACE(background);
        seen.clear();
        App app{runtime, std::make_shared<HeadlessMainLoop>(), nullptr};
        ASSERT_TRUE(run_setup(app, background));
        std::vector<std::string> expected = {
            "install: AppState true Dialogs true Opener true CredentialStore true Notifier true "
            "Autostart true KeepAwake true MediaControlsFactory true",
            "data com.vellumora.player, args 2, work group yes", "install second"};
        if (background) expected.push_back("start first");
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(HostAreas, DatabaseThatCannotBeOpenedReachesNoArea) {
    std::filesystem::create_directories(data_dir() / "vellumora.db");
    App app{runtime, std::make_shared<HeadlessMainLoop>(), nullptr};
    ASSERT_FALSE(run_setup(app, true));
    EXPECT_TRUE(seen.empty());
}

TEST_F(HostAreas, EveryStopOfTheTableToleratesAProgramThatNeverSetUp) {
    // The exit path runs every stop, also after a setup that failed before the areas.
    App app{runtime, std::make_shared<HeadlessMainLoop>(), nullptr};
    stop_areas(areas(), app);
    stop_areas(areas(), app);
    SUCCEED();
}

}  // namespace
}  // namespace vellumora::host
