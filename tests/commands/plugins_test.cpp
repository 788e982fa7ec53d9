// The plug-in commands through the headless host, as the settings page calls them, with the
// archives served over loopback.

#include "commands/plugins.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/digest.hpp"
#include "fakes/http_fake.hpp"
#include "host/setup.hpp"
#include "platform/headless/services.hpp"
#include "plugins/fixture.hpp"
#include "support/temp_home.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using plugins::testing::http_connector;
using plugins::testing::manifest;
using plugins::testing::plugin_zip;
using plugins::testing::stdio_connector;
using vellumora::testing::FakeHttpServer;
using vellumora::testing::Reply;

// Runs the plug-in commands against a host in a temporary home, with a loopback server as the
// download site. A test builds a zip, serves it and sends its address to the commands; an install
// also takes the digest that a preview reported. The tests then check which plug-ins, connectors
// and credentials each step leaves behind. Credentials sit in an in-memory store that the tests
// fill and read directly.
class PluginCommandsTest : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        host::HostOptions opts;
        host = std::make_unique<host::Host>(opts);
        ASSERT_TRUE(host->setup());
    }
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    // The reference cast throws if the host registered another kind of credential store, so a test
    // cannot write to a real one unnoticed.
    platform::MemoryCredentialStore& secrets() {
        return dynamic_cast<platform::MemoryCredentialStore&>(
            host->app().states().state<platform::CredentialStore>());
    }
    json answer(std::string_view name, json args = json::object()) {
        auto o = host->call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        return o.ok ? json::parse(o.body) : json();
    }
    std::string error(std::string_view name, json args = json::object()) {
        auto o = host->call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }

    FakeHttpServer server;
    std::unique_ptr<host::Host> host;
};

TEST_F(PluginCommandsTest, PreviewInstallListUpdateAndUninstall) {
    const std::string zip = plugin_zip(
        manifest("Demo", {http_connector("web"), stdio_connector("cli", {}, {"KEY_A", "KEY_B"})}),
        {{"skills/Beta/SKILL.md", "# Beta\nSecond\n"}, {"skills/alpha/SKILL.md", "# A\nFirst\n"}},
        "demo-main");
    server.on("GET", "/demo.zip", Reply{.body = zip, .content_type = "application/zip"});
    const std::string url = server.base_url() + "/demo.zip";

    const json preview = answer("plugins_preview", {{"url", url}});
    // Names come back in lower case: Demo gives the id demo, and the skills Beta and alpha are
    // listed as alpha, then beta, whatever their order in the archive.
    EXPECT_EQ(preview["manifest"]["id"], "demo");
    EXPECT_EQ(preview["skills"][0]["name"], "alpha");
    EXPECT_EQ(preview["skills"][1]["name"], "beta");
    EXPECT_EQ(preview["sha256"], sha256_hex(zip));

    // Sending the preview's digest back ties the install to the archive that was previewed.
    const json installed = answer("plugins_install", {{"url", url}, {"sha256", preview["sha256"]}});
    EXPECT_EQ(installed["id"], "demo");
    EXPECT_EQ(installed["sourceUrl"], url);
    const json connectors = answer("connectors_list");
    ASSERT_EQ(connectors.size(), 2u);
    // A connector's id starts with the plug-in's id, and a newly installed connector is not
    // enabled.
    EXPECT_EQ(connectors[0]["id"], "demo-web");
    EXPECT_EQ(connectors[0]["owner"], "demo");
    EXPECT_EQ(connectors[0]["enabled"], false);

    // Compared as raw text, because parsing into json would lose the order of the keys.
    auto list = host->call("plugins_list", json::object());
    ASSERT_TRUE(list.ok) << list.body;
    EXPECT_TRUE(list.body.starts_with(R"([{"id":"demo","name":"Demo plug-in","version":"1.0",)"));
    EXPECT_TRUE(list.body.ends_with(R"(,"skillCount":2,"connectorCount":2}])")) << list.body;

    // The server still offers the same zip, so the update returns the plug-in as installed and
    // names nothing to authorise again.
    const json same = answer("plugins_update", {{"id", "demo"}});
    EXPECT_EQ(same["plugin"], installed);
    EXPECT_EQ(same["reauthorize"], json::array());
    EXPECT_EQ(error("plugins_update", {{"id", "ghost"}}), "\"ghost\" is not installed.");

    // Three entries belong to demo's connectors and one to a connector outside the plug-in. The
    // uninstall must remove those three and leave the fourth.
    for (const std::string entry : {"connector:demo-web:token", "connector:demo-cli:KEY_A",
                                    "connector:demo-cli:KEY_B", "connector:other:token"}) {
        ASSERT_TRUE(secrets().write(entry, "s"));
    }
    EXPECT_EQ(host->call("plugins_uninstall", json{{"id", "demo"}}).body, "null");
    EXPECT_EQ(secrets().entries().size(), 1u);
    EXPECT_TRUE(secrets().entries().contains("connector:other:token"));
    EXPECT_EQ(answer("plugins_list"), json::array());
    EXPECT_EQ(answer("connectors_list"), json::array());
    // An id that looks like a path gets the same answer as an unknown one.
    EXPECT_EQ(error("plugins_uninstall", {{"id", ".."}}), "\"..\" is not installed.");
}

TEST_F(PluginCommandsTest, FailedDownloadsAndChangedArchivesInstallNothing) {
    EXPECT_EQ(error("plugins_preview", {{"url", server.base_url() + "/missing.zip"}}),
              server.base_url() + "/missing.zip returned 404 Not Found");
    const std::string zip = plugin_zip(manifest("demo"));
    server.on("GET", "/demo.zip", Reply{.body = zip});
    // This digest was not taken from a preview of the archive, so the install is refused. The
    // empty list at the end covers this failure and the 404 above.
    EXPECT_EQ(error("plugins_install",
                    {{"url", server.base_url() + "/demo.zip"}, {"sha256", std::string(64, '0')}}),
              "This archive changed between the preview and the install, so nothing was "
              "installed. Fetch it again and review what it contains before installing.");
    EXPECT_EQ(answer("plugins_list"), json::array());
}

}  // namespace
}  // namespace vellumora::commands
