// The protocol client against the tool server fake, over its standard streams and over HTTP.

#include "mcp/client.hpp"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "mcp/fixture.hpp"
#include "support/wait.hpp"

namespace vellumora::mcp {
namespace {

using testing::fake_server;
using testing::HttpFake;
using testing::McpTest;
using vellumora::testing::read_file;

// Starts the fake in either form with limits that run on the test clock, so that moving the clock
// on ends a wait.
class McpClientTest : public McpTest {
  protected:
    // Returns a client whose handshake is done. If the process does not start, the failure is
    // recorded and the result is null, so callers check it before use. A failed handshake is
    // recorded too, but the client is still returned. EXPECT is used because ASSERT cannot return
    // from a function with a result.
    std::shared_ptr<McpClient> stdio(std::vector<std::string> options, ClientLimits limits = {}) {
        options.insert(options.begin(), "stdio");
        // The first argument selects the fake's mode, hence the insertion at the front. The last
        // one, "fake", is the name that starts this client's log lines.
        auto client = start_stdio_client(StdioServer{fake_server(), options, {}},
                                         with_test_clock(limits), "fake");
        EXPECT_TRUE(client) << client.error().text();
        if (!client) return nullptr;
        auto ready = initialize(**client);
        EXPECT_TRUE(ready) << ready.error().text();
        return *client;
    }
    // Only opens the client. The handshake is left to the test, which lets it look at a handshake
    // that fails or never ends.
    std::shared_ptr<McpClient> http(const std::string& url, ClientLimits limits = {}) {
        return open_http_client(HttpServer{url, {"x-token: t-1"}}, with_test_clock(limits));
    }
    // The fake sends the arguments back as the text of the first content item. A failed call
    // returns its error through TRY before the reply is touched.
    static Result<std::string> echo(McpClient& client, const Json& args) {
        auto reply = TRY(call_tool(client, "echo", &args));
        return reply["content"][0]["text"].get<std::string>();
    }
};

TEST_F(McpClientTest, CallsShareOneChildAndTheServersOwnRequestsAreAnswered) {
    auto client = stdio({"--noise"});
    ASSERT_TRUE(client);
    // The noise reaches the log during the handshake and does not end the connection; the calls
    // below use the same client.
    EXPECT_NE(log_text().find("fake: skipped a line of its output that is not JSON"),
              std::string::npos);

    // Eight calls run at once over one connection, each with its own number, so a reply handed to
    // the wrong caller shows up as a wrong text. The futures are declared after the client and are
    // destroyed before it, which waits for calls still running if an assertion ends the test
    // early.
    std::vector<std::future<Result<std::string>>> calls;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the calls run.
        calls.push_back(std::async(std::launch::async, [&, i] {
            return echo(*client, (Json{{"n", i}}));
        }));
    }
    for (int i = 0; i < 8; ++i) {
        auto text = calls[i].get();
        ASSERT_TRUE(text) << text.error().text();
        EXPECT_EQ(*text, (Json{{"n", i}}.dump()));
    }

    // The fake asks for a sample (not offered: -32601) and pings (an empty result), with a
    // notification between, before it answers the call.
    auto asked = call_tool(*client, "ask", nullptr);
    ASSERT_TRUE(asked) << asked.error().text();
    EXPECT_EQ((*asked)["content"][0]["text"], "sample: -32601, ping: {}");
}

TEST_F(McpClientTest, PagesAreFollowedWithinTheirBounds) {
    auto client = stdio({"--pages=3"});
    ASSERT_TRUE(client);
    auto tools = list_all_tools(*client);
    ASSERT_TRUE(tools) << tools.error().text();
    std::vector<std::string> names;
    for (const auto& t : *tools) names.push_back(t["name"]);
    // Nine tools over three pages, in the order the server listed them.
    EXPECT_EQ(names, (std::vector<std::string>{"echo", "fail", "image", "big", "huge", "ask",
                                               "exit", "slow", "sleep"}));

    ClientLimits few_pages;
    // Too many pages is an error and not a shortened list, so a caller cannot mistake part of the
    // tools for all of them. The bound on the number of tools below works the same way.
    few_pages.max_pages = 2;
    auto paged = stdio({"--pages=3"}, few_pages);
    auto refused = list_all_tools(*paged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the server sent more than 2 pages");

    ClientLimits few_tools;
    few_tools.max_tools = 5;
    auto many = stdio({}, few_tools);
    EXPECT_EQ(list_all_tools(*many).error().text(), "the server listed more than 5 tools");

    auto broken = stdio({"--pages=3", "--page2-fails"});
    // The client passes on the server's error alone; the words "tools/list failed" seen in the
    // catalogue test are added by the refresh.
    EXPECT_EQ(list_all_tools(*broken).error().text(), "server error -32603: page 2 is broken");
}

TEST_F(McpClientTest, AServerThatEndsOrOverflowsFailsItsCallsAtOnce) {
    auto client = stdio({});
    ASSERT_TRUE(client);
    // Real time on purpose. The test clock does not move here, so the call can only end because
    // the output closed, and the five seconds show that it did so promptly.
    const auto started = std::chrono::steady_clock::now();
    auto gone = call_tool(*client, "exit", nullptr);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "the server closed its output");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(client->is_closed());
    // The reason is kept: a call made after the end fails with the same text.
    EXPECT_EQ(call_tool(*client, "echo", nullptr).error().text(), "the server closed its output");

    ClientLimits small;
    // The handshake runs under this limit too and must fit in 1024 bytes, so that the reply to
    // "big" is the first message to exceed it. That closes the whole connection, not just the one
    // call.
    small.max_message_bytes = 1024;
    auto flooded = stdio({}, small);
    ASSERT_TRUE(flooded);
    EXPECT_EQ(call_tool(*flooded, "big", nullptr).error().text(),
              "the server sent a message over 1024 bytes");
    EXPECT_TRUE(flooded->is_closed());
}

// Waits read the limits' clock, so a test moves it on instead of waiting for real.
TEST_F(McpClientTest, SilenceEndsAtTheLimitAndACancelledCallIsToldToTheServer) {
    auto client = stdio({"--silent-calls"});
    ASSERT_TRUE(client);
    auto call = std::async(std::launch::async, [&] { return call_tool(*client, "echo", nullptr); });
    // A short real wait lets the call begin and read its start time before the clock moves. If the
    // clock moved first, the limit would be counted from the later time and the call would go on
    // waiting.
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    advance(std::chrono::seconds(301));
    EXPECT_EQ(call.get().error().text(), "timed out after 300 s");

    // Declared before the future that reads it, so the flag outlives the call.
    std::atomic<bool> give_up{false};
    auto cancelled = std::async(std::launch::async, [&] {
        return call_tool(*client, "echo", nullptr, [&] { return give_up.load(); });
    });
    // The call may or may not have been sent by now; either way it must end as cancelled, without
    // the clock being moved.
    give_up = true;
    EXPECT_EQ(cancelled.get().error().text(), "cancelled");
    // The connection stays usable.
    EXPECT_TRUE(client->request("ping", nullptr, std::chrono::seconds(5)));
    // Whole seconds are written in seconds, as in "300 s" above, and anything else in
    // milliseconds.
    EXPECT_EQ(timed_out_text(std::chrono::milliseconds(1500)), "timed out after 1500 ms");
}

TEST_F(McpClientTest, HttpKeepsItsSessionAndReadsEventStreams) {
    // The fake writes the requests it receives to this file, so the checks below see what was
    // really sent.
    const auto record = dir->path() / "headers.txt";
    HttpFake fake({"--sse", "--record=" + record.string()});
    auto client = http(fake.url());
    auto ready = initialize(*client);
    ASSERT_TRUE(ready) << ready.error().text();
    auto text = echo(*client, (Json{{"q", "é"}}));
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, R"({"q":"é"})");
    // There is no child process behind an HTTP client, so it has no process id.
    EXPECT_EQ(client->pid(), std::nullopt);

    const std::string seen = read_file(record);
    EXPECT_NE(seen.find("Accept: application/json, text/event-stream"), std::string::npos);
    EXPECT_NE(seen.find("x-token: t-1"), std::string::npos);
    // The session id comes from the fake and has to return in the client's requests, next to the
    // fixed x-token header set by the helper.
    EXPECT_NE(seen.find("Mcp-Session-Id: fake-session"), std::string::npos);
    EXPECT_NE(seen.find("MCP-Protocol-Version: 2025-11-25"), std::string::npos);
    // The fake's own ping inside the stream was answered with a POST of its own.
    EXPECT_NE(seen.find(R"("id":"srv-ping","jsonrpc":"2.0","result":{})"), std::string::npos)
        << seen;

    HttpFake moved({"--redirect"});
    // A redirect is not followed but reported as the failure of the handshake.
    EXPECT_EQ(initialize(*http(moved.url())).error().text(), "HTTP 302 Found");

    HttpFake silent({"--silent"});
    auto waiting = http(silent.url());
    auto handshake = std::async(std::launch::async, [&] { return initialize(*waiting); });
    EXPECT_EQ(handshake.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The handshake has a limit of its own, 30 s against the 300 s of a call, so 31 seconds are
    // enough here.
    advance(std::chrono::seconds(31));
    EXPECT_EQ(handshake.get().error().text(), "timed out after 30 s");
}

}  // namespace
}  // namespace vellumora::mcp
