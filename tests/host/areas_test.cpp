// The setup sequence around the areas table: what it has registered before the first area
// installs, when the areas start, and the real table's stops on a program that never set up.

#include "host/areas.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "host/desktop_services.hpp"
#include "host/setup.hpp"
#include "platform/autostart.hpp"
#include "platform/credential_store.hpp"
#include "platform/headless/recording.hpp"
#include "platform/keep_awake.hpp"
#include "platform/media_controls.hpp"
#include "platform/notifier.hpp"
#include "support/setup_context.hpp"
#include "support/temp_home.hpp"

using vellumora::testing::ScopedEnv;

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
                         {"/usr/bin/vellumora", "--hidden"},
                         std::nullopt};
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

// The real table on the test services and on the program's own (no session bus here, as on a
// bare desktop session): after setup every seam an entry needs is there, so an area that looks
// one up with the aborting get never meets a missing one.
TEST_F(HostAreas, EveryNeededSeamOfTheRealTableIsRegistered) {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    for (bool program_services : {false, true}) {
        SCOPED_TRACE(program_services ? "the program's services" : "the test services");
        HostOptions opts;
        opts.real_desktop_services = program_services;
        Host host(opts);
        ASSERT_TRUE(host.setup());
        const auto& states = host.app().states();
        std::size_t needed = 0;
        for (const auto& area : areas()) {
            for (const auto& seam : area.needs) {
                if (seam.optional) continue;
                ++needed;
                EXPECT_TRUE(states.holds(*seam.type)) << area.name << " needs " << seam.name;
            }
            for (const auto& seam : area.provides) {
                if (seam.optional) continue;
                EXPECT_TRUE(states.holds(*seam.type)) << area.name << " provides " << seam.name;
            }
        }
        EXPECT_GT(needed, 0u);
    }
}

// What both hosts run, the program's settings included (the desktop services, background work):
// a table with a seam's provider taken out refuses to start and names the area and the seam; the
// whole table starts.
TEST_F(HostAreas, ARemovedSeamStopsTheStartNamingAreaAndSeam) {
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    struct Case {
        std::string
            removed;        // the entry taken out of the table, or "audio output" from the services
        std::string error;  // empty: the start succeeds
    };
    const Case cases[] = {
        {"", ""},
        {"notes",
         "area \"vocabulary\" needs the study notes (vellumora::notes::StudyNotes), which is "
         "not registered"},
        {"tts",
         "area \"vocabulary\" needs the vocabulary card speech "
         "(vellumora::vocabulary::CardSpeech), "
         "which is not registered"},
        {"audio output",
         "area \"tts\" needs the audio output (vellumora::platform::AudioOutput), which is not "
         "registered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed.empty() ? "the whole table" : c.removed);
        std::vector<Area> table;
        for (const auto& area : areas()) {
            if (area.name != c.removed) table.push_back(area);
        }
        SetupContext ctx = testing::program_setup_context();
        if (c.removed == "audio output") {
            ctx.services = session_services();
            ctx.services->audio_output = nullptr;
        }
        BackEnd back_end(std::make_shared<HeadlessMainLoop>(),
                         std::make_shared<RecordingEventSink>(), table);
        auto r = back_end.setup(ctx);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << r.error().text();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text(), c.error);
        }
        back_end.shutdown();
    }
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
