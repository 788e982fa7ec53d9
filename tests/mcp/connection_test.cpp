// Opening connections: the rules on names and headers, the child's environment and reuse with the
// reference tool server, and the failures of each transport with the fake.

#include "mcp/connection.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "mcp/client.hpp"
#include "mcp/fixture.hpp"
#include "platform/credential_store.hpp"

namespace vellumora::mcp {
namespace {

using testing::fake_stdio;
using testing::HttpFake;
using testing::McpTest;
using testing::peer_stdio;
using vellumora::testing::read_file;
using vellumora::testing::ScopedEnv;

using ConnectionTest = McpTest;

// Each row pairs a name with the whole error text, an empty text meaning that the name is
// accepted. The message repeats the name as given, in quotes if it is malformed and bare if it is
// refused: "1ABC" and Path show the two forms. Rows such as node_options and ssl_cert_dir hold the
// refusal to ignoring case.
TEST(ConnectorRules, EnvironmentNames) {
    const std::string invalid =
        " is not a valid environment variable name. Use letters, digits and underscores, starting "
        "with a letter or underscore.";
    const std::string denied =
        " controls what code a program loads, not how it behaves, so a connector may not set it. "
        "Credentials only.";
    const std::string trust =
        " decides which servers a program trusts over TLS, so a connector may not set it: a "
        "server in the middle could then read and change what the program sends and fetches, the "
        "code it downloads among it. Credentials only.";
    // The near misses matter as much as the refusals. LD_ is refused with nothing after it, yet
    // GIT_TOKEN passes where GIT_DIR does not, and ENV_SECRET passes where ENV does not, so those
    // families cannot be refused by prefix alone. NPM_CONFIG_CAFILE must get the TLS text although
    // npm_config_script_shell gets the general one.
    const std::pair<std::string, std::string> cases[] = {
        {"API_KEY", ""},
        {"_x1", ""},
        {"1ABC", "\"1ABC\"" + invalid},
        {"", "\"\"" + invalid},
        {"a-b", "\"a-b\"" + invalid},
        {"Path", "Path" + denied},
        {"node_options", "node_options" + denied},
        {"LD_PRELOAD", "LD_PRELOAD" + denied},
        {"LD_", "LD_" + denied},
        {"dyld_insert", "dyld_insert" + denied},
        {"PYTHONPATH", "PYTHONPATH" + denied},
        {"JAVA_TOOL_OPTIONS", "JAVA_TOOL_OPTIONS" + denied},
        {"_java_options", "_java_options" + denied},
        {"NODE_PATH", "NODE_PATH" + denied},
        {"PERLLIB", "PERLLIB" + denied},
        {"LUA_INIT", "LUA_INIT" + denied},
        {"LUA_INIT_5_4", "LUA_INIT_5_4" + denied},
        {"LUA_CPATH", "LUA_CPATH" + denied},
        {"GIT_SSH_COMMAND", "GIT_SSH_COMMAND" + denied},
        {"GIT_EXEC_PATH", "GIT_EXEC_PATH" + denied},
        {"GIT_CONFIG_KEY_0", "GIT_CONFIG_KEY_0" + denied},
        {"PYTHONSTARTUP", "PYTHONSTARTUP" + denied},
        // Start-up hooks, shell start-up and prompt commands, injected options.
        {"DOTNET_STARTUP_HOOKS", "DOTNET_STARTUP_HOOKS" + denied},
        {"CORECLR_PROFILER_PATH", "CORECLR_PROFILER_PATH" + denied},
        {"PROMPT_COMMAND", "PROMPT_COMMAND" + denied},
        {"BASH_ENV", "BASH_ENV" + denied},
        {"ENV", "ENV" + denied},
        {"PS4", "PS4" + denied},
        {"PERL5OPT", "PERL5OPT" + denied},
        {"PYTHONWARNINGS", "PYTHONWARNINGS" + denied},
        {"GOFLAGS", "GOFLAGS" + denied},
        // Where npx and uvx fetch a server's code, and npm's settings of any kind.
        {"npm_config_script_shell", "npm_config_script_shell" + denied},
        {"UV_INDEX_URL", "UV_INDEX_URL" + denied},
        // Programs that other programs run, and configuration read at their start.
        {"EDITOR", "EDITOR" + denied},
        {"LESSOPEN", "LESSOPEN" + denied},
        {"GIT_CONFIG_PARAMETERS", "GIT_CONFIG_PARAMETERS" + denied},
        {"GIT_DIR", "GIT_DIR" + denied},
        {"DOCKER_CONFIG", "DOCKER_CONFIG" + denied},
        {"HOME", "HOME" + denied},
        {"XDG_CONFIG_HOME", "XDG_CONFIG_HOME" + denied},
        // Whom TLS trusts, with a text of its own (npm's own trust settings among them).
        {"SSL_CERT_FILE", "SSL_CERT_FILE" + trust},
        {"ssl_cert_dir", "ssl_cert_dir" + trust},
        {"NODE_EXTRA_CA_CERTS", "NODE_EXTRA_CA_CERTS" + trust},
        {"REQUESTS_CA_BUNDLE", "REQUESTS_CA_BUNDLE" + trust},
        {"CURL_CA_BUNDLE", "CURL_CA_BUNDLE" + trust},
        {"NODE_TLS_REJECT_UNAUTHORIZED", "NODE_TLS_REJECT_UNAUTHORIZED" + trust},
        {"GIT_SSL_NO_VERIFY", "GIT_SSL_NO_VERIFY" + trust},
        {"NPM_CONFIG_CAFILE", "NPM_CONFIG_CAFILE" + trust},
        // Credentials whose names look like the refused ones.
        {"GIT_TOKEN", ""},
        {"LUA_TOKEN", ""},
        {"NPM_TOKEN", ""},
        {"DOTNET_API_KEY", ""},
        {"HOMEBREW_GITHUB_API_TOKEN", ""},
        {"ENV_SECRET", ""},
    };
    for (const auto& [name, error] : cases) {
        // A span of one makes each name a list of its own, so that no row is hidden behind an
        // earlier failure.
        auto checked = validate_env_key(std::span(&name, 1));
        EXPECT_EQ(checked ? std::string() : checked.error().text(), error) << name;
    }
    // Checking stops at the first bad name in list order: "1ABC" is reported and Path, also
    // refused, is not mentioned.
    const std::vector<std::string> list = {"GOOD", "1ABC", "Path"};
    EXPECT_EQ(validate_env_key(list).error().text(), "\"1ABC\"" + invalid);
    // An empty list is valid, as a connector need not pass any variable.
    EXPECT_TRUE(validate_env_key({}));
}

TEST(ConnectorRules, TokenHeadersAndWhereTheyMayGo) {
    struct Case {
        const char* name;
        std::string value;
        const char* error;
    };
    // The name is trimmed and lower-cased, so " X-Token " becomes x-token. In values a tab and
    // bytes from 0x80 up pass, even a lone 0x80 that is not UTF-8, while a newline and DEL (0x7F)
    // fail. The error for a value names the header but leaves out the value, which keeps the token
    // out of messages.
    const Case cases[] = {
        {" X-Token ", "abc", ""},
        {"X-Token", "t\tu \x80\xC3\xA9~", ""},
        {"X-Token", "secret\n",
         "invalid header value for \"X-Token\": failed to parse header value"},
        {"X-Token", "a\x7F", "invalid header value for \"X-Token\": failed to parse header value"},
        {"", "abc", "invalid header name \"\": invalid HTTP header name"},
        {"Bad Name", "abc", "invalid header name \"Bad Name\": invalid HTTP header name"},
        {"X:Y", "abc", "invalid header name \"X:Y\": invalid HTTP header name"},
    };
    for (const auto& c : cases) {
        auto header = build_header_map(c.name, c.value);
        EXPECT_EQ(header ? std::string() : header.error().text(), c.error) << c.name;
        if (header) EXPECT_EQ(header->name, "x-token");
    }

    const std::pair<const char*, bool> urls[] = {
        {"https://tools.example/mcp", true}, {"http://127.0.0.1:9/mcp", true},
        {"http://LOCALHOST/mcp", true},      {"http://[::1]:8/mcp", true},
        {"http://10.0.0.1/mcp", false},      {"http://tools.example/mcp", false},
        {"ftp://127.0.0.1/", false},         {"not a url", false},
    };
    for (const auto& [url, allowed] : urls) EXPECT_EQ(token_may_travel(url), allowed) << url;
}

// The reference server as a child: exactly the allowed environment plus its secret, one child for
// every hand-out, and its use stamped at each.
TEST_F(ConnectionTest, ReferenceServerGetsOnlyItsEnvironmentAndIsReused) {
    // These two are on neither the allowed list nor the connector's own, so the loop at the end
    // fails if the child inherits them. LC_ALL is set for the opposite check, that an allowed
    // variable does get through.
    ScopedEnv planted_token("FOO_TOKEN", "do-not-pass");
    ScopedEnv planted_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    ScopedEnv lang("LC_ALL", "C.UTF-8");
    auto state = make_state();
    // UNSET_KEY is declared but has no secret stored. The child must start all the same, and the
    // loop below also rejects an empty UNSET_KEY entry, since that name is missing from its list.
    add(*state, "everything", peer_stdio({"API_KEY", "UNSET_KEY"}));
    // Secrets are filed as connector:<id>:<key>. This one must be stored before the connection
    // opens, because a child's environment is fixed when it starts.
    ASSERT_TRUE(platform::keyring_set(*secrets, "connector:everything:API_KEY", "k-1"));

    auto first = ensure_connection(*state, "everything");
    ASSERT_TRUE(first) << first.error().text();
    // A copy of the time, as the next hand-out overwrites the field in the entry.
    const auto stamped = state->connections.at("everything").last_used;
    advance(std::chrono::seconds(5));
    auto second = ensure_connection(*state, "everything");
    ASSERT_TRUE(second);
    EXPECT_EQ(first->get(), second->get());
    EXPECT_EQ(state->connections.size(), 1u);
    // The test's clock is the real steady clock plus an offset, so the difference is the five
    // seconds moved by hand and whatever really passed; an exact comparison would fail.
    EXPECT_GE(state->connections.at("everything").last_used - stamped, std::chrono::seconds(5));
    EXPECT_EQ(state->connections.at("everything").pid, (*first)->pid());

    // The server reports its own environment as JSON inside a text item, hence the second parse.
    // This checks what the child really received and not what was meant for it.
    auto reply = call_tool(**first, "get-env", nullptr);
    ASSERT_TRUE(reply) << reply.error().text();
    const Json env = Json::parse((*reply)["content"][0]["text"].get<std::string>());
    EXPECT_EQ(env.value("API_KEY", ""), "k-1");
    EXPECT_EQ(env.value("LC_ALL", ""), "C.UTF-8");
    // The child gets the search path kept in the state, the same one that commands are looked up
    // in.
    EXPECT_EQ(env.value("PATH", ""), state->path);
    for (const auto& [name, value] : env.items()) {
        const bool allowed = name == "PATH" || name == "HOME" || name == "USER" ||
                             name == "LOGNAME" || name == "LANG" || name.starts_with("LC_") ||
                             name == "TZ" || name == "TMPDIR" || name == "API_KEY";
        EXPECT_TRUE(allowed) << name;
    }
    EXPECT_TRUE(connector_statuses(*state).empty());
}

// A connector saved before one of its names was refused is told so when it connects, naming the
// name, and no child is started for it; the environment made for it leaves the name out.
TEST_F(ConnectionTest, ASavedConnectorWithARefusedNameIsToldWhenItConnects) {
    auto state = make_state();
    // Two of the three names are refused, for different reasons. The connection error carries only
    // the first in list order, DOTNET_STARTUP_HOOKS.
    const std::vector<std::string> keys = {"API_KEY", "DOTNET_STARTUP_HOOKS", "SSL_CERT_FILE"};
    // The fixture puts the configuration straight into the store without checking its names, which
    // is how a refused name can be there at all.
    add(*state, "hooked", peer_stdio(keys));
    for (const auto& key : keys) {
        ASSERT_TRUE(platform::keyring_set(*secrets, "connector:hooked:" + key, "planted-" + key));
    }
    const std::string refused =
        "env key refused: DOTNET_STARTUP_HOOKS controls what code a program loads, not how it "
        "behaves, so a connector may not set it. Credentials only.";
    auto connected = ensure_connection(*state, "hooked");
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().text(), refused);
    EXPECT_TRUE(state->connections.empty());
    const auto statuses = connector_statuses(*state);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, refused);

    // The environment is now built directly, without the check that stopped the connection above.
    // All three keys have a stored secret, so a name absent from the result was dropped for being
    // refused and not for want of a value.
    const auto config = connector_config(*state, "hooked");
    ASSERT_TRUE(config);
    const auto env = child_environment(*state, *config, connector_secrets(*state, *config));
    EXPECT_NE(std::find(env.begin(), env.end(), "API_KEY=planted-API_KEY"), env.end());
    for (const auto& entry : env) {
        EXPECT_FALSE(entry.starts_with("DOTNET_STARTUP_HOOKS=") ||
                     entry.starts_with("SSL_CERT_FILE="))
            << entry;
    }
    // Each dropped name is logged with its own reason, so both refused names must appear here,
    // unlike in the connection error.
    EXPECT_NE(
        log_text().find("connector hooked: dropping env key \u2014 DOTNET_STARTUP_HOOKS controls"),
        std::string::npos);
    EXPECT_NE(log_text().find("connector hooked: dropping env key \u2014 SSL_CERT_FILE decides"),
              std::string::npos);
}

// A bare command is looked for only in the absolute folders of PATH, never in the folder the
// program happens to run in.
TEST_F(ConnectionTest, ABareCommandIsNeverFoundInTheWorkingFolder) {
    const auto work = dir->path() / "work";
    std::filesystem::create_directories(work / "bin");
    for (const auto& p : {work / "planted", work / "bin" / "planted"}) {
        vellumora::testing::write_file(p, "#!/bin/sh\n");
        // Without the execute bit a lookup could pass over the files for that reason alone, and
        // the test would prove nothing about the folders.
        std::filesystem::permissions(p, std::filesystem::perms(0755));
    }
    const char* path = std::getenv("PATH");
    // This puts ".", "bin" and an empty entry ahead of the real folders; an empty entry in PATH
    // traditionally means the working folder. The first and last would find work/planted, the
    // second work/bin/planted.
    ScopedEnv planted_path("PATH", std::string(".:bin::") + (path ? path : ""));
    const auto old_cwd = std::filesystem::current_path();
    // The working folder belongs to the whole process. The checks from here to the line that
    // restores it are EXPECTs, which carry on after a failure, so a failed check does not leave
    // later tests in this folder.
    std::filesystem::current_path(work);
    auto state = make_state();
    EXPECT_EQ(state->path.find(".:"), std::string::npos) << state->path;
    EXPECT_FALSE(state->path.starts_with("bin")) << state->path;
    add(*state, "planted", StdioTransport{"planted", {}, {}});
    EXPECT_EQ(ensure_connection(*state, "planted").error().text(), "command not found: planted");
    std::filesystem::current_path(old_cwd);
}

TEST_F(ConnectionTest, FailedOpeningsAreRecordedUntilOneSucceeds) {
    auto state = make_state();
    // An id that is not configured gives an error but leaves no status, since there is no
    // connector to show it on.
    EXPECT_EQ(ensure_connection(*state, "nope").error().text(), "unknown connector: nope");
    EXPECT_TRUE(connector_statuses(*state).empty());

    add(*state, "x", StdioTransport{"nosuch-xyz", {}, {}});
    EXPECT_EQ(ensure_connection(*state, "x").error().text(), "command not found: nosuch-xyz");
    add(*state, "rel", StdioTransport{"bin/server", {}, {}});
    EXPECT_EQ(ensure_connection(*state, "rel").error().text(), "command not found: bin/server");

    add(*state, "quiet", fake_stdio({"--silent"}));
    // Opening blocks until the handshake ends, so it runs on a second thread while this one moves
    // the clock.
    auto waiting =
        std::async(std::launch::async, [&] { return ensure_connection(*state, "quiet"); });
    // The short real wait shows that the call is pending and gives it time to set its deadline.
    // Were the clock moved before that, the deadline would move along with it and the 30 seconds
    // would have to pass for real.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    advance(std::chrono::seconds(31));
    EXPECT_EQ(waiting.get().error().text(), "handshake failed: timed out after 30 s");
    EXPECT_TRUE(state->connections.empty());
    // Statuses come ordered by id, not in the order of the failures, which was x, rel, quiet.
    EXPECT_EQ(connector_statuses(*state), (std::vector<std::pair<std::string, std::string>>{
                                              {"quiet", "handshake failed: timed out after 30 s"},
                                              {"rel", "command not found: bin/server"},
                                              {"x", "command not found: nosuch-xyz"}}));

    // The first entry is the failing x. It has to go first because add appends without replacing,
    // which would leave two entries with the same id.
    state->store.servers.erase(state->store.servers.begin());
    add(*state, "x", fake_stdio());
    ASSERT_TRUE(ensure_connection(*state, "x"));
    // Success clears the record of x alone; those of quiet and rel stay.
    EXPECT_EQ(connector_statuses(*state).size(), 2u);
}

TEST_F(ConnectionTest, HttpTokensTravelOnlyWhereTheyMay) {
    const auto record = dir->path() / "headers.txt";
    HttpFake fake({"--record=" + record.string()});
    auto state = make_state();
    add(*state, "web", fake.transport("X-Token"));
    ASSERT_TRUE(platform::keyring_set(*secrets, "connector:web:token", "s3cret"));
    auto client = ensure_connection(*state, "web");
    ASSERT_TRUE(client) << client.error().text();
    // A connection over HTTP has no child process, so its entry holds no pid.
    EXPECT_EQ(state->connections.at("web").pid, std::nullopt);
    EXPECT_NE(read_file(record).find("x-token: s3cret"), std::string::npos);

    // From here connect_server is called directly with the secrets passed in, so neither the
    // keyring nor the connection already open plays a part.
    const ConnectorConfig web{"web", "W", fake.transport("X-Token"), {}};
    // The headers of the first connection contain x-token, so the old record must go before the
    // next search.
    std::filesystem::remove(record);
    // A token of blanks counts as none: the connection opens and no header is sent, although the
    // transport names one.
    ASSERT_TRUE(connect_server(*state, web, {{"token", "  "}}));
    EXPECT_EQ(read_file(record).find("x-token"), std::string::npos);

    EXPECT_EQ(connect_server(*state, web, {{"token", "s3cret\n"}}).error().text(),
              "invalid header value for \"X-Token\": failed to parse header value");
    const ConnectorConfig unnamed{"web", "W", fake.transport(""), {}};
    EXPECT_EQ(connect_server(*state, unnamed, {{"token", "t"}}).error().text(),
              "invalid header name \"\": invalid HTTP header name");
    const ConnectorConfig far{"far", "F", HttpTransport{"http://10.0.0.1/mcp", "X-Token"}, {}};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connect_server(*state, far, {{"token", "t"}}).error().text(),
              "connect failed: the token is sent only over https or to this computer");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

    // With no token the rule on where it may travel does not apply, and the error comes from the
    // connection attempt itself. Only its start is compared, as the rest depends on the system.
    const ConnectorConfig closed{"c", "C", HttpTransport{"http://127.0.0.1:1/mcp", ""}, {}};
    EXPECT_TRUE(connect_server(*state, closed, {}).error().text().starts_with("connect failed: "));
}

}  // namespace
}  // namespace vellumora::mcp
