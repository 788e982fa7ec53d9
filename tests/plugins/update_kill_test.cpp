// A plug-in update run by the real command-line program and killed (SIGKILL) at each seeded
// point of its change, then a new start of the program: it must find the old version whole or
// the new one whole, the folder, the registry and the connectors agreeing, and no staging folder
// left. Also with the file system's folder exchange switched off, and for an archive that cannot
// be unpacked at all.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "core/process.hpp"
#include "fakes/http_fake.hpp"
#include "mcp/state.hpp"
#include "plugins/fixture.hpp"
#include "plugins/registry.hpp"
#include "support/model_files.hpp"
#include "support/temp_home.hpp"

namespace vellumora::plugins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::manifest;
using testing::plugin_zip;
using testing::stdio_connector;
using testing::ZipEntry;
using vellumora::testing::FakeHttpServer;
using vellumora::testing::read_file;
using vellumora::testing::Reply;

struct Version {
    std::string zip;
    std::map<std::string, std::string> files;  // path in the folder -> bytes
};

// Version `v` of plug-in "demo": its own skill, a few dozen files whose bytes name the version,
// the connector "search" (same command in both) and a connector of its own.
Version make_version(const std::string& v, std::vector<ZipEntry> extra = {}) {
    json m = manifest("demo", {stdio_connector("search", {"--a"}), stdio_connector("only-" + v)});
    m["version"] = v;
    std::vector<ZipEntry> files = {{"skills/skill-" + v + "/SKILL.md", "# Skill " + v + "\n"}};
    for (int i = 0; i < 40; ++i) {
        files.push_back({"data/file" + std::to_string(i) + ".txt",
                         std::string(2000, 'a' + static_cast<char>(i % 26)) + v});
    }
    Version out;
    out.files["plugin.json"] = m.dump();
    for (const auto& f : files) out.files[f.name] = f.content;
    for (auto& f : extra) files.push_back(std::move(f));
    out.zip = plugin_zip(m, files);
    return out;
}

class PluginUpdateKill : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        v1 = make_version("1");
        v2 = make_version("2");
        server.on("GET", "/demo.zip", Reply{.body = v1.zip, .content_type = "application/zip"});
    }

    fs::path plugins() const { return data_dir() / "plugins"; }
    fs::path connectors() const { return data_dir() / "connectors"; }
    std::string url() const { return server.base_url() + "/demo.zip"; }

    struct Run {
        int status = -1;
        std::string out;
        std::string err;
    };
    Run cli(const std::string& command, const json& args, std::vector<std::string> env = {}) {
        SpawnOptions opts{.stdout_mode = StreamMode::Pipe, .stderr_mode = StreamMode::Pipe};
        opts.extra_env = std::move(env);
        auto child = spawn_process((vellumora::testing::build_tree() / "vellumora-cli").string(),
                                   {"call", command, args.dump()}, opts);
        if (!child) return {-1, "", child.error().text()};
        auto output = child->read_output_all();
        auto status = child->wait();
        return {status ? *status : -1, output.out, output.err};
    }

    // v1 installed, its connector "search" switched on; then the data folder's plug-in and
    // connector files are kept, so each round starts from the same installed v1.
    void install_v1() {
        server.on("GET", "/demo.zip", Reply{.body = v1.zip, .content_type = "application/zip"});
        auto installed = cli("plugins_install", {{"url", url()}, {"sha256", sha256_hex(v1.zip)}});
        ASSERT_EQ(installed.status, 0) << installed.err;
        auto on = cli("connectors_set_enabled", {{"id", "demo-search"}, {"enabled", true}});
        ASSERT_EQ(on.status, 0) << on.err;
        auto off = cli("skills_set_enabled", {{"name", "demo:skill-1"}, {"enabled", false}});
        ASSERT_EQ(off.status, 0) << off.err;
        fs::create_directories(dir->path() / "kept");
        for (const auto* f : {"plugins", "connectors", "skills"}) {
            fs::copy(data_dir() / f, dir->path() / "kept" / f, fs::copy_options::recursive);
        }
    }
    void back_to_v1() {
        for (const auto* f : {"plugins", "connectors", "skills"}) {
            fs::remove_all(data_dir() / f);
            fs::copy(dir->path() / "kept" / f, data_dir() / f, fs::copy_options::recursive);
        }
    }

    // The version the data folder holds once a new start has settled it, checked whole: the
    // folder's files exactly that version's, the registry naming it, the plug-in's connectors
    // that version's with "search" still on and the other off, no staging or old folder and no
    // journal left.
    std::string settled_version() {
        auto listed = cli("plugins_list", json::object());
        EXPECT_EQ(listed.status, 0) << listed.err;
        const auto rows = json::parse(listed.out);
        EXPECT_EQ(rows.size(), 1u) << listed.out;
        if (rows.size() != 1) return "";
        const std::string v = rows[0]["version"];
        const Version& want = v == "1" ? v1 : v2;
        EXPECT_EQ(rows[0]["sha256"], sha256_hex(want.zip));
        EXPECT_EQ(rows[0]["skillCount"], 1);
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(plugins() / "demo")) {
            if (e.is_regular_file()) {
                files[fs::relative(e.path(), plugins() / "demo").string()] = read_file(e.path());
            }
        }
        EXPECT_EQ(files, want.files) << "version " << v;
        const auto store = mcp::load_connector_store(connectors());
        std::vector<std::string> ids;
        for (const auto& c : store.servers) {
            if (c.owner == "demo") ids.push_back(c.id);
        }
        EXPECT_EQ(ids, (std::vector<std::string>{"demo-search", "demo-only-" + v}));
        EXPECT_TRUE(mcp::server_state(store.states, "demo-search").enabled);
        EXPECT_FALSE(mcp::server_state(store.states, "demo-only-" + v).enabled);
        for (const auto& e : fs::directory_iterator(plugins())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "demo" || name == "registry.json" || name == ".registry.json.lock")
                << "left behind: " << name;
        }
        return v;
    }

    // After an uninstall: no folder, record, connector or skill state of the plug-in is left.
    void expect_gone() {
        auto listed = cli("plugins_list", json::object());
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.out, "[]\n");
        for (const auto& e : fs::directory_iterator(plugins())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "registry.json" || name == ".registry.json.lock")
                << "left behind: " << name;
        }
        for (const auto& c : mcp::load_connector_store(connectors()).servers) {
            EXPECT_NE(c.owner, "demo") << c.id;
        }
        EXPECT_EQ(read_file(data_dir() / "skills" / "state.json").find("demo:"), std::string::npos);
    }

    FakeHttpServer server;
    Version v1;
    Version v2;
};

TEST_F(PluginUpdateKill, AKilledUpdateLeavesOneWholeVersion) {
    ASSERT_NO_FATAL_FAILURE(install_v1());
    ASSERT_EQ(settled_version(), "1");
    struct Case {
        const char* point;
        const char* faults;
        const char* version;  // what the next start finds
    };
    const Case cases[] = {
        {"plugin-unpacking", "", "1"},
        {"plugin-staged", "", "1"},
        {"plugin-journal-written", "", "1"},
        {"plugin-committed", "", "2"},
        {"plugin-servers-written", "", "2"},
        {"plugin-connectors-written", "", "2"},
        {"plugin-registry-written", "", "2"},
        {"plugin-old-removed", "", "2"},
        // A file system that cannot exchange two folders: the old one moves aside first.
        {"plugin-journal-written", "no-rename-exchange", "1"},
        {"plugin-old-moved", "no-rename-exchange", "1"},
        {"plugin-committed", "no-rename-exchange", "2"},
        {"plugin-registry-written", "no-rename-exchange", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " " + c.faults);
        back_to_v1();
        server.on("GET", "/demo.zip", Reply{.body = v2.zip, .content_type = "application/zip"});
        auto killed = cli("plugins_update", {{"id", "demo"}},
                          {std::string("VELLUMORA_KILL_AT=") + c.point,
                           std::string("VELLUMORA_FAULTS=") + c.faults});
        ASSERT_EQ(killed.status, -9) << "not killed at its point: " << killed.out << killed.err;
        EXPECT_EQ(settled_version(), c.version);
    }

    // Unharmed, the same update goes through in both ways of swapping.
    for (const char* faults : {"", "no-rename-exchange"}) {
        back_to_v1();
        auto updated =
            cli("plugins_update", {{"id", "demo"}}, {std::string("VELLUMORA_FAULTS=") + faults});
        ASSERT_EQ(updated.status, 0) << updated.err;
        EXPECT_EQ(json::parse(updated.out)["reauthorize"], json::array());
        EXPECT_EQ(settled_version(), "2");
    }
}

// An uninstall killed before its commit leaves the plug-in whole; killed after it, the next
// start finishes the removal.
TEST_F(PluginUpdateKill, AKilledUninstallLeavesThePluginWholeOrGone) {
    ASSERT_NO_FATAL_FAILURE(install_v1());
    for (const char* point : {"plugin-removal-journal-written", "plugin-folder-removed",
                              "plugin-connectors-removed", ""}) {
        SCOPED_TRACE(point);
        back_to_v1();
        auto killed =
            cli("plugins_uninstall", {{"id", "demo"}}, {std::string("VELLUMORA_KILL_AT=") + point});
        if (std::string_view(point) == "plugin-removal-journal-written") {
            ASSERT_EQ(killed.status, -9) << killed.err;
            EXPECT_EQ(settled_version(), "1");
            EXPECT_NE(read_file(data_dir() / "skills" / "state.json").find("demo:skill-1"),
                      std::string::npos);
        } else {
            ASSERT_EQ(killed.status, *point ? -9 : 0) << killed.err;
            expect_gone();
        }
    }
}

// An archive that the preview accepts but the file system cannot hold (a name longer than a
// folder entry may be): the installed plug-in, its skill and its switched-on connector stay.
TEST_F(PluginUpdateKill, AnArchiveThatCannotBeUnpackedKeepsTheInstalledPlugin) {
    ASSERT_NO_FATAL_FAILURE(install_v1());
    const Version bad = make_version("3", {{"data/" + std::string(300, 'x') + ".txt", "long"}});
    server.on("GET", "/demo.zip", Reply{.body = bad.zip, .content_type = "application/zip"});
    auto updated = cli("plugins_update", {{"id", "demo"}});
    EXPECT_EQ(updated.status, 1);
    EXPECT_NE(updated.err.find("File name too long"), std::string::npos) << updated.err;
    EXPECT_EQ(settled_version(), "1");
    auto skills = cli("skills_list", json::object());
    ASSERT_EQ(skills.status, 0) << skills.err;
    EXPECT_NE(skills.out.find("\"demo:skill-1\""), std::string::npos) << skills.out;
}

}  // namespace
}  // namespace vellumora::plugins
