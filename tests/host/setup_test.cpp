// The setup sequence through the headless host: folders, the legacy file, the state objects,
// the command line's media files and the start's upkeep.

#include "host/setup.hpp"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "agent/tool_permissions.hpp"
#include "app/app_state.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "llm/llm_state.hpp"
#include "mcp/state.hpp"
#include "platform/headless/recording.hpp"
#include "plugins/plugins_state.hpp"
#include "practice/practice_state.hpp"
#include "search/memory.hpp"
#include "shell/media_session.hpp"
#include "shell/opened_files.hpp"
#include "shell/picked_files.hpp"
#include "skills/skills.hpp"
#include "speech/speech_state.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "voice/voice_chat_state.hpp"

namespace vellumora::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::write_file;

// Runs the setup sequence against a temporary home and checks what it leaves behind: folders,
// database, registered state objects, events, and the error or exit request when it stops early.
// start() builds a Host with event recording switched on and expects setup to succeed; tests of a
// failing start build the Host themselves and inspect the result. The full-disk test goes one
// level lower and drives BackEnd with a SetupContext, so that it can replace the step that opens
// the database. Environment variables, the working folder and the account lookup belong to the
// whole process, so tests that change them put them back.
class SetupTest : public testing::TempHomeTest {
  protected:
    // Takes the options by value, so switching on recording does not alter the caller's copy. The
    // error text is evaluated when the check fails and not otherwise. The host is returned even
    // then, because EXPECT does not stop the test.
    std::unique_ptr<Host> start(HostOptions opts = {}) {
        opts.record_events = true;
        auto host = std::make_unique<Host>(std::move(opts));
        auto r = host->setup();
        EXPECT_TRUE(r) << r.error().text();
        return host;
    }
    // Copies the matching events in the order they were recorded; the result is empty when there
    // was none.
    static std::vector<RecordedEvent> events_named(Host& host, std::string_view name) {
        std::vector<RecordedEvent> out;
        for (auto& e : host.events())
            if (e.event == name) out.push_back(e);
        return out;
    }
};

TEST_F(SetupTest, FreshInstallationCreatesTheFoldersAndTheDatabase) {
    // Makes sure that what is found below was made by setup and not by the fixture.
    ASSERT_FALSE(fs::exists(data_dir()));
    auto host = start();
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_TRUE(fs::is_directory(data_dir() / "skills"));
    EXPECT_TRUE(fs::is_directory(data_dir() / "plugins"));
    EXPECT_TRUE(fs::is_regular_file(data_dir() / "vellumora.db"));
    // The connector state makes its catalogue folder as it loads, and writes no store file.
    EXPECT_TRUE(fs::is_directory(data_dir() / "connectors" / "catalog"));
    EXPECT_FALSE(fs::exists(data_dir() / "connectors" / "servers.json"));
}

// With HOME unset or empty and no XDG folders, the data goes below the account's home from the
// password database (injected here), never below the working folder; without any home the start
// fails and writes nothing.
TEST_F(SetupTest, WithoutHomeTheAccountsHomeHoldsTheData) {
    const fs::path account = dir->path() / "account";
    const fs::path cwd = dir->path() / "cwd";
    fs::create_directories(cwd);
    const auto old_cwd = fs::current_path();
    // The test works from an empty folder, so a path that was wrongly left relative would create
    // something here and fail the last check.
    fs::current_path(cwd);
    ScopedEnv data_home("XDG_DATA_HOME", std::nullopt);
    ScopedEnv cache_home("XDG_CACHE_HOME", std::nullopt);
    // An unset HOME and an empty one must behave alike, so both go through the same steps.
    for (const std::optional<std::string>& home :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ScopedEnv unset("HOME", home);
        set_account_home_lookup([&] { return std::optional<std::string>(account.string()); });
        {
            // The inner block destroys this host, and with it the open database, before the lookup
            // changes.
            auto host = start();
            EXPECT_TRUE(
                fs::is_regular_file(account / ".local/share/com.vellumora.player/vellumora.db"));
        }
        // From here the account has no home either, so there is nothing left to derive a folder
        // from. The data folder is resolved first and is the one named in the error.
        set_account_home_lookup([] { return std::optional<std::string>(); });
        Host host;
        auto r = host.setup();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(),
                  "Failed to resolve app data dir: no absolute XDG_DATA_HOME and no home folder "
                  "for this account");
        // An absolute data folder alone is not enough: the cache would be relative.
        {
            ScopedEnv absolute_data("XDG_DATA_HOME", (dir->path() / "xdg-data").string());
            Host only_data;
            auto refused = only_data.setup();
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().text(),
                      "Failed to resolve app cache dir: no absolute XDG_CACHE_HOME and no home "
                      "folder for this account");
            // The cache folder is refused before the data folder is created, so a failed start
            // leaves no half-made installation.
            EXPECT_FALSE(fs::exists(dir->path() / "xdg-data"));
        }
        // The lookup is global, so the injected one is taken out before the next round and before
        // later tests.
        set_account_home_lookup(nullptr);
    }
    fs::current_path(old_cwd);
    EXPECT_TRUE(fs::is_empty(cwd));
}

TEST_F(SetupTest, LegacySpeechSettingsFileIsGone) {
    write_file(data_dir() / "azure_speech.json", R"({"key":"k","region":"r"})");
    auto host = start();
    EXPECT_FALSE(fs::exists(data_dir() / "azure_speech.json"));
}

TEST_F(SetupTest, AllSixteenStateObjectsAreRegistered) {
    auto host = start();
    auto& s = host->app().states();
    EXPECT_TRUE(s.try_get<AppState>());
    EXPECT_TRUE(s.try_get<llm::LlmState>());
    EXPECT_TRUE(s.try_get<shell::KeepAwakeState>());
    EXPECT_TRUE(s.try_get<shell::MediaSessionState>());
    EXPECT_TRUE(s.try_get<shell::OpenedFilesState>());
    EXPECT_TRUE(s.try_get<llm::ModelDownloadState>());
    EXPECT_TRUE(s.try_get<voice::VoiceChatState>());
    EXPECT_TRUE(s.try_get<speech::VoiceInputState>());
    EXPECT_TRUE(s.try_get<practice::InstantShadowState>());
    EXPECT_TRUE(s.try_get<practice::PronRecorderState>());
    EXPECT_TRUE(s.try_get<search::MemoryState>());
    EXPECT_TRUE(s.try_get<skills::SkillsState>());
    EXPECT_TRUE(s.try_get<plugins::PluginsState>());
    EXPECT_TRUE(s.try_get<mcp::McpState>());
    EXPECT_TRUE(s.try_get<agent::PermissionStore>());
    EXPECT_TRUE(s.try_get<shell::PickedFilesState>());

    const auto& memory = s.state<search::MemoryState>();
    EXPECT_EQ(fs::path(memory.folder.path).parent_path(), data_dir());
    // The memory state must use the very VectorStores the container shares, not a second one of
    // its own.
    EXPECT_EQ(memory.folder.stores, s.shared<search::vector_db::VectorStores>());
    const auto& plugins = s.state<plugins::PluginsState>();
    EXPECT_EQ(plugins.plugins, data_dir() / "plugins");
    EXPECT_EQ(plugins.connectors, data_dir() / "connectors");
    EXPECT_EQ(plugins.user_skills, data_dir() / "skills");
}

TEST_F(SetupTest, InstalledSkillsFolderOnlyWhenTheResourcesHoldOne) {
    const fs::path resources = home() / "resources";
    fs::create_directories(resources);
    ScopedEnv env("VELLUMORA_RESOURCES_DIR", resources.string());
    {
        // This host is gone before the second one starts on the same data folder.
        auto host = start();
        const auto& skills = host->app().state<skills::SkillsState>();
        EXPECT_EQ(skills.user_skills, data_dir() / "skills");
        EXPECT_EQ(skills.plugins, data_dir() / "plugins");
#ifndef VELLUMORA_DEV_RESOURCES_DIR
        // Compiled in only when no development resources folder is defined; with one, the value is
        // not checked here.
        EXPECT_FALSE(skills.installed_skills.has_value());
#endif
    }
    // The folder is looked for during setup, so adding it takes effect with a new host.
    fs::create_directories(resources / "skills");
    auto host = start();
    EXPECT_EQ(host->app().state<skills::SkillsState>().installed_skills, resources / "skills");
}

TEST_F(SetupTest, HiddenStartStillHandsTheMediaFilesOver) {
    HostOptions opts;
    // The first argument is the program itself. The flag and the text file are passed over, while
    // "Talk.MP4" shows that the case of the extension does not matter.
    opts.args = {"/usr/bin/vellumora", "--hidden", "/media/Talk.MP4", "/media/notes.txt",
                 "/media/a.flac"};
    auto host = start(opts);
    const auto opened = events_named(*host, "opened-files");
    ASSERT_EQ(opened.size(), 1u);
    // The event carries no paths; it is a signal to fetch them with take_opened_files.
    EXPECT_EQ(opened[0].payload_json, "null");
    EXPECT_EQ(host->call("take_opened_files", Json::object()).body,
              R"(["/media/Talk.MP4","/media/a.flac"])");
    // Taking the list empties it, so a file is handed over once.
    EXPECT_EQ(host->call("take_opened_files", Json::object()).body, "[]");
}

TEST_F(SetupTest, NoMediaArgumentNoEvent) {
    HostOptions opts;
    opts.args = {"/usr/bin/vellumora", "--hidden", "/media/notes.txt"};
    auto host = start(opts);
    EXPECT_TRUE(events_named(*host, "opened-files").empty());
    EXPECT_EQ(host->call("take_opened_files", Json::object()).body, "[]");
}

TEST_F(SetupTest, DatabaseThatCannotBeOpenedStopsTheStartWithTheWholeChain) {
    // A folder where the database file should be: not damage, so no recovery dialog.
    fs::create_directories(data_dir() / "vellumora.db");
    // The log has to be set up before the start, because the test reads the failure back from the
    // file.
    logging::init_logging({.to_stdout = false, .dir = data_dir() / "logs"});
    Host host;
    auto r = host.setup();
    ASSERT_FALSE(r);
    // Unlike a damaged file, this failure requests no exit code; the caller receives the plain
    // error.
    EXPECT_FALSE(host.requested_exit().has_value());
    const std::string& text = r.error().text();
    EXPECT_TRUE(text.starts_with("Failed to open database: ")) << text;
    const std::string cause = text.substr(std::string("Failed to open database: ").size());
    // An empty cause would let the log search below succeed on the bare prefix.
    EXPECT_FALSE(cause.empty());
    EXPECT_NE(read_file(log_file()).find("failed to open database: " + cause), std::string::npos);
    EXPECT_FALSE(host.app().states().try_get<AppState>());
}

// A full disk, however deep in the opening it shows: the windowed program's dialog says so and
// where, and the start ends with exit code 1 before any state object is registered.
TEST_F(SetupTest, AFullDiskIsToldInADialogAndEndsTheStart) {
    struct Case {
        const char* what;
        std::function<Result<OpenedDatabase>()> open;
        std::string cause;
    };
    // The error is recognised as a full disk by its code; its text is what ends up in brackets in
    // the message.
    const Error full(std::string(kDiskFullCode), "disk I/O error");
    const Case cases[] = {
        {"the database",
         [&] {
             // Here the outer result succeeds and the failure sits inside it, so the cause gains
             // the "Failed to open database: " prefix. The second case fails in the outer result
             // and keeps its text unchanged.
             return Result<OpenedDatabase>(OpenedDatabase{std::nullopt, fail(full)});
         },
         "Failed to open database: disk I/O error"},
        {"the data folder", [&]() -> Result<OpenedDatabase> { return fail(full); },
         "disk I/O error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dialogs = std::make_shared<platform::ScriptedDialogs>();
        BackEnd back_end(std::make_shared<HeadlessMainLoop>(),
                         std::make_shared<RecordingEventSink>());
        SetupContext ctx;
        ctx.dialogs = dialogs;
        ctx.opener = std::make_shared<platform::RecordingOpener>();
        // Replacing the opening step lets the test bring about a full disk without filling one.
        ctx.database = c.open;
        auto r = back_end.setup(ctx);
        ASSERT_FALSE(r);
        const std::string text = "The disk that holds " + data_dir().string() +
                                 " is full. Free some space, then start again. (" + c.cause + ")";
        EXPECT_EQ(r.error().code(), kExitRequested);
        EXPECT_EQ(r.error().text(), text);
        EXPECT_EQ(back_end.requested_exit(), std::optional<int>(1));
        const auto asked = dialogs->asked();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message.title, "Not enough disk space");
        EXPECT_EQ(asked[0].message.text, text);
        EXPECT_EQ(asked[0].message.icon, platform::MessageIcon::Error);
        EXPECT_FALSE(back_end.app().states().try_get<AppState>());
    }
}

TEST_F(SetupTest, BackgroundUpkeepRunsWithTheStart) {
    // Written before the start, so it counts as left over from an earlier launch; the sweep spares
    // files stored during the current one.
    write_file(data_dir() / "card_media" / "orphan.jpg", "x");
    HostOptions opts;
    opts.background_tasks = true;
    auto host = start(opts);
    // The upkeep runs beside the start, so the file may still be there until this wait returns.
    host->startup_work()->wait();
    EXPECT_FALSE(fs::exists(data_dir() / "card_media" / "orphan.jpg"));
    host->shutdown();
}

}  // namespace
}  // namespace vellumora::host
