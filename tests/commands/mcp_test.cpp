// The connector commands through the headless host, as the settings page calls them, against
// the reference tool server and the fake.

#include "commands/mcp.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/setup.hpp"
#include "mcp/fixture.hpp"
#include "platform/headless/services.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vellumora::testing::read_file;
using vellumora::testing::write_file;

// Saves, changes and deletes connectors through a host on a temporary home, then compares each
// answer with what is left in the connectors folder and the credential store. The helpers build on
// call: answer expects success and parses the body, error expects a refusal and returns its text.
// A test calls start again to replace the host while the home stays, which stands for a restart.
// The tests cover one connector's life from save to delete, saves refused at successive stages,
// and a connector reached over HTTP.
class ConnectorCommandsTest : public vellumora::testing::TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        start();
    }
    // The host goes first, so that it shuts down while its home folder still exists.
    void TearDown() override {
        host.reset();
        TempHomeTest::TearDown();
    }
    // The old host is destroyed before the new one is made, so two hosts never work on the same
    // home at once.
    void start() {
        host.reset();
        host::HostOptions opts;
        opts.record_events = true;
        host = std::make_unique<host::Host>(opts);
        ASSERT_TRUE(host->setup());
    }
    fs::path connectors() const { return data_dir() / "connectors"; }
    // The cast to a reference throws if the host holds another kind of store. Returning the whole
    // map lets a test notice an entry it did not expect.
    std::map<std::string, std::string> secrets() {
        return dynamic_cast<platform::MemoryCredentialStore&>(
                   host->app().states().state<platform::CredentialStore>())
            .entries();
    }
    Outcome call(std::string_view name, json args = json::object()) {
        return host->call(name, std::move(args));
    }
    // A refused call is recorded as a failure and gives a null value, so the body is not parsed as
    // JSON when it is plain error text.
    json answer(std::string_view name, json args = json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_TRUE(o.ok) << name << ": " << o.body;
        return o.ok ? json::parse(o.body) : json();
    }
    std::string error(std::string_view name, json args = json::object()) {
        auto o = call(name, std::move(args));
        EXPECT_FALSE(o.ok) << name << " answered " << o.body;
        return o.body;
    }
    // The envKeys list holds names alone; the values travel in the separate secrets object of the
    // input.
    static json stdio(const std::string& command, json args, json env_keys = json::array()) {
        return {{"stdio", {{"command", command}, {"args", args}, {"envKeys", env_keys}}}};
    }
    // The leading space in the name is deliberate: the saved row must show it trimmed, with the
    // lower-case form as its id.
    static json everything(json secrets = json::object()) {
        return {
            {"name", " Everything"},
            {"transport", stdio("node", {mcp::testing::reference_peer(), "stdio"}, {"API_KEY"})},
            {"secrets", secrets}};
    }

    std::unique_ptr<host::Host> host;
};

TEST_F(ConnectorCommandsTest, SavingTheReferenceServerKeepsItWithItsTools) {
    // A state left behind under the id gives the new connector nothing of its lists.
    write_file(
        connectors() / "state.json",
        R"({"everything":{"enabled":false,"disabledTools":["echo"],"alwaysAllow":["echo"]}})");
    // The restart puts the leftover state in place before the new host sets up.
    start();
    const auto saved =
        call("connectors_save", {{"input", everything({{"API_KEY", "k-1"}, {"OTHER", "x"}})}});
    ASSERT_TRUE(saved.ok) << saved.body;
    // The raw text is compared because parsing would lose the order of the keys.
    EXPECT_TRUE(saved.body.starts_with(
        R"({"id":"everything","name":"Everything","transport":{"stdio":{"command":"node",)"));
    // The leftover state had echo disabled and always allowed; both flags are back at their
    // defaults here.
    EXPECT_NE(
        saved.body.find(
            R"({"toolName":"echo","exposedName":"mcp__everything__echo","description":"Echoes back the input string","enabled":true,"alwaysAllow":false})"),
        std::string::npos);
    const json row = json::parse(saved.body);
    EXPECT_EQ(row["id"], "everything");
    EXPECT_EQ(row["name"], "Everything");
    EXPECT_EQ(row["owner"], nullptr);
    EXPECT_EQ(row["enabled"], true);
    EXPECT_EQ(row["health"], "ready");
    EXPECT_EQ(row["reason"], nullptr);
    // Only the transport's own secret keys are kept.
    EXPECT_EQ(secrets(),
              (std::map<std::string, std::string>{{"connector:everything:API_KEY", "k-1"}}));
    EXPECT_NE(read_file(connectors() / "servers.json").find("\"id\": \"everything\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(connectors() / "catalog" / "everything.json"));

    // The message quotes the id form of the name, and the clash is found without any secrets in
    // the input.
    EXPECT_EQ(error("connectors_save", {{"input", everything()}}),
              "A connector named \"everything\" already exists.");

    const json tool = {{"id", "everything"}, {"toolName", "echo"}, {"enabled", false}};
    // The same change is sent twice to show that it can be repeated: the list on disk must then
    // hold echo once, which the exact text below checks.
    EXPECT_EQ(call("connectors_set_tool_enabled", tool).body, "null");
    EXPECT_EQ(call("connectors_set_tool_enabled", tool).body, "null");
    EXPECT_NE(read_file(connectors() / "state.json").find(R"("disabledTools": [
      "echo"
    ])"),
              std::string::npos);
    answer("connectors_set_enabled", {{"id", "everything"}, {"enabled", false}});
    const json listed = answer("connectors_list")[0];
    EXPECT_EQ(listed["enabled"], false);
    // Disabling the connector or one of its tools hides nothing from the list, so the tool count
    // stays that of the first save.
    EXPECT_EQ(listed["tools"].size(), row["tools"].size());
    // A refresh answers with the number of tools, even while the connector is disabled.
    EXPECT_EQ(answer("connectors_refresh", {{"id", "everything"}}), row["tools"].size());

    // The choices survive a restart.
    start();
    EXPECT_EQ(answer("connectors_list")[0]["enabled"], false);
    // Deleting must clear the list, the stored secret and the catalog file, each checked below.
    answer("connectors_delete", {{"id", "everything"}});
    EXPECT_EQ(answer("connectors_list"), json::array());
    EXPECT_TRUE(secrets().empty());
    EXPECT_FALSE(fs::exists(connectors() / "catalog" / "everything.json"));
}

TEST_F(ConnectorCommandsTest, RefusedSavesLeaveNothingBehind) {
    // The name has no character that could form an id.
    EXPECT_EQ(error("connectors_save",
                    {{"input", {{"name", "!!!"}, {"transport", stdio("node", json::array())}}}}),
              "Name must contain at least one letter or number.");
    // The key is refused although its case differs from the usual PATH, so the match cannot depend
    // on case.
    EXPECT_EQ(
        error("connectors_save",
              {{"input", {{"name", "x"}, {"transport", stdio("node", json::array(), {"Path"})}}}}),
        "Path controls what code a program loads, not how it behaves, so a connector may "
        "not set it. Credentials only.");
    // A secret is supplied so that the check after this call can show that a failed start keeps
    // none.
    EXPECT_EQ(error("connectors_save", {{"input",
                                         {{"name", "Missing"},
                                          {"transport", stdio("nosuch-xyz", json::array(), {"K"})},
                                          {"secrets", {{"K", "v"}}}}}}),
              "Command not found: nosuch-xyz. Install it and make sure it is on your PATH, then "
              "try again.");
    EXPECT_TRUE(secrets().empty());
    // This input fails while the arguments are read, before any connector work.
    EXPECT_TRUE(error("connectors_save", {{"input", {{"name", "x"}}}})
                    .starts_with("invalid args `input` for command `connectors_save`: missing "
                                 "field `transport`"));

    // The server starts and connects here, so the refusal comes later than for a missing command,
    // and what was set up until then must be undone.
    const json empty = {
        {"name", "Empty"},
        {"transport", stdio(mcp::testing::fake_server(), {"stdio", "--no-tools"}, {"API_KEY"})},
        {"secrets", {{"API_KEY", "k"}}}};
    EXPECT_EQ(error("connectors_save", {{"input", empty}}),
              "This server connected but exposes no tools, so it would do nothing.");
    // The loopback URL makes the connection fail without needing an outside network.
    const json refused = {
        {"name", "Gone"},
        {"transport", {{"http", {{"url", "http://127.0.0.1:1/mcp"}, {"headerName", "X-Token"}}}}},
        {"secrets", {{"token", "t"}}}};
    EXPECT_TRUE(error("connectors_save", {{"input", refused}}).starts_with("connect failed: "));

    EXPECT_EQ(answer("connectors_list"), json::array());
    EXPECT_TRUE(secrets().empty());
    // The file exists and holds an empty list, so a refused save leaves valid JSON behind.
    EXPECT_EQ(read_file(connectors() / "servers.json"), "[]");
    EXPECT_FALSE(fs::exists(connectors() / "catalog" / "empty.json"));
    // The running state is checked as well as the files, since a connector could stay connected
    // without being saved.
    EXPECT_TRUE(mcp::connector_statuses(host->app().states().state<mcp::McpState>()).empty());
}

TEST_F(ConnectorCommandsTest, DeletingAnHttpConnectorRemovesItsToken) {
    mcp::testing::HttpFake web;
    const json input = {{"name", "Web"},
                        {"transport", {{"http", {{"url", web.url()}, {"headerName", "X-Token"}}}}},
                        {"secrets", {{"token", "s3cret"}}}};
    const auto saved = call("connectors_save", {{"input", input}});
    ASSERT_TRUE(saved.ok) << saved.body;
    // The match runs unbroken from the url to the owner key, so a token placed in the transport
    // would break it.
    EXPECT_NE(saved.body.find(R"("transport":{"http":{"url":")" + web.url() +
                              R"(","headerName":"X-Token"}},"owner":null,)"),
              std::string::npos);
    // The store's key is made of a prefix, the connector id and the secret's name; an HTTP
    // connector's secret is named token.
    EXPECT_EQ(secrets(), (std::map<std::string, std::string>{{"connector:web:token", "s3cret"}}));
    EXPECT_EQ(call("connectors_delete", {{"id", "web"}}).body, "null");
    EXPECT_TRUE(secrets().empty());
    // An id without a configuration still rewrites the files.
    fs::remove(connectors() / "servers.json");
    // Deleting an unknown id answers null, and the file removed above must come back as an empty
    // list.
    EXPECT_EQ(call("connectors_delete", {{"id", "nobody"}}).body, "null");
    EXPECT_EQ(read_file(connectors() / "servers.json"), "[]");
}

}  // namespace
}  // namespace vellumora::commands
