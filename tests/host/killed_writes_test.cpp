// A write of a whole-file store killed (SIGKILL) between its complete temporary file and the
// rename, through the command-line program: the store keeps what it held, and the next start
// leaves no temporary file behind in the store's folder.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/files.hpp"
#include "fakes/http_fake.hpp"
#include "mcp/fixture.hpp"
#include "plugins/fixture.hpp"
#include "support/cli.hpp"
#include "support/temp_home.hpp"

namespace vellumora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::run_cli;

class KilledWrites : public testing::TempHomeTest {
  protected:
    testing::CliRun call(const std::string& command, const json& args,
                         std::vector<std::string> env = {}) {
        return run_cli({"call", command, args.dump()}, std::move(env));
    }
    void ok(const std::string& command, const json& args) {
        const auto run = call(command, args);
        ASSERT_EQ(run.status, 0) << command << ": " << run.err;
    }

    // The temporary files of `file` in `folder`.
    static std::vector<fs::path> temporaries(const fs::path& folder, const std::string& file) {
        std::vector<fs::path> out;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().starts_with(temporary_name_prefix(file))) {
                out.push_back(it->path());
            }
        }
        return out;
    }
};

TEST_F(KilledWrites, TheNextStartRemovesWhatTheyLeft) {
    testing::FakeHttpServer server;
    const std::string zip = plugins::testing::plugin_zip(plugins::testing::manifest("demo"));
    server.on("GET", "/demo.zip", testing::Reply{.body = zip, .content_type = "application/zip"});
    const json install = {{"url", server.base_url() + "/demo.zip"}, {"sha256", sha256_hex(zip)}};

    // What each store holds before its write is killed.
    ASSERT_NO_FATAL_FAILURE(ok("connectors_save", mcp::testing::fake_stdio_input("Kept")));
    ASSERT_NO_FATAL_FAILURE(
        ok("skills_save", {{"name", "kept"}, {"description", "Kept"}, {"body", "Before."}}));
    ASSERT_NO_FATAL_FAILURE(ok("skills_set_enabled", {{"name", "kept"}, {"enabled", true}}));
    ASSERT_NO_FATAL_FAILURE(
        ok("tool_permissions_set", {{"tool", "bash"}, {"level", "ask_before"}}));

    const fs::path config = home() / ".config" / "vellumora";
    struct Case {
        const char* command;
        json args;
        fs::path folder;
        std::string file;
        // The change was committed before its last file: the next start finishes it.
        bool finished_later = false;
    };
    const Case cases[] = {
        {"connectors_save", mcp::testing::fake_stdio_input("Added"), data_dir() / "connectors",
         "servers.json"},
        {"connectors_set_enabled",
         {{"id", "kept"}, {"enabled", false}},
         data_dir() / "connectors",
         "state.json"},
        {"skills_set_enabled",
         {{"name", "kept"}, {"enabled", false}},
         data_dir() / "skills",
         "state.json"},
        {"skills_save",
         {{"name", "kept"}, {"description", "Kept"}, {"body", "After."}},
         data_dir() / "skills" / "kept",
         "SKILL.md"},
        {"tool_permissions_set",
         {{"tool", "bash"}, {"level", "never_allow"}},
         data_dir(),
         "tool_permissions.json"},
        {"plugins_install", install, data_dir() / "plugins", ".change-demo.json"},
        {"plugins_install", install, data_dir() / "plugins", "registry.json", true},
        {"image_settings_set",
         {{"settings", {{"backend", "openai"}, {"style", "photo"}}}},
         config,
         "image_generation.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.file);
        const std::string before = read_file(c.folder / c.file);
        const auto killed =
            call(c.command, c.args, {"VELLUMORA_KILL_AT=temporary-written:" + c.file});
        ASSERT_EQ(killed.status, -9) << "not killed at its point: " << killed.err;
        const auto left = temporaries(c.folder, c.file);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(read_file(c.folder / c.file), before);

        // Long enough ago that no writer can still be on its way to the rename.
        for (const auto& p : left) {
            fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        ASSERT_NO_FATAL_FAILURE(ok("setting_get", {{"key", "x"}}));
        EXPECT_TRUE(temporaries(c.folder, c.file).empty());
        if (c.finished_later) {
            EXPECT_NE(read_file(c.folder / c.file).find("\"demo\""), std::string::npos);
        } else {
            EXPECT_EQ(read_file(c.folder / c.file), before);
        }
    }
}

// A start removes only the temporaries the stores make for their own files: a learner's file in a
// store's folder stays, however close its name comes to one of them, while the store's own
// leftover beside it goes.
TEST_F(KilledWrites, AStartLeavesTheLearnersFiles) {
    ASSERT_NO_FATAL_FAILURE(
        ok("skills_save", {{"name", "kept"}, {"description", "Kept"}, {"body", "Before."}}));
    const fs::path skill = data_dir() / "skills" / "kept";
    const fs::path config = home() / ".config" / "vellumora";
    fs::create_directories(config);
    const std::vector<fs::path> learners = {
        skill / ".my-notes.txt.tmp-1",
        skill / ".my-notes.txt.tmp-ab12cd34",
        skill / ".SKILL.md.tmp-1",
        skill / ".SKILL.md.tmp-ab12cd345",
        data_dir() / "skills" / ".list.md.tmp-ab12cd34",
        data_dir() / ".backup.db.tmp-ab12cd34",
        config / ".my.conf.tmp-ab12cd34",
    };
    const std::vector<fs::path> leftovers = {
        skill / (temporary_name_prefix("SKILL.md") + "ab12cd34"),
        data_dir() / (temporary_name_prefix("tool_permissions.json") + "ab12cd34"),
        config / (temporary_name_prefix("active_provider.json") + "ab12cd34"),
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& p : learners) testing::write_file(p, "mine");
    for (const auto& p : leftovers) testing::write_file(p, "left");
    for (const auto& p : learners) fs::last_write_time(p, old);
    for (const auto& p : leftovers) fs::last_write_time(p, old);

    ASSERT_NO_FATAL_FAILURE(ok("setting_get", {{"key", "x"}}));
    for (const auto& p : learners) EXPECT_EQ(read_file(p), "mine") << p;
    for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
}

}  // namespace
}  // namespace vellumora::host
