// How connections end: idle eviction at its boundary, closing, and the exit, with real children
// whose process groups must be gone afterwards.

#include "mcp/lifecycle.hpp"

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json.hpp"
#include "mcp/client.hpp"
#include "mcp/connection.hpp"
#include "mcp/fixture.hpp"
#include "support/wait.hpp"

namespace vellumora::mcp {
namespace {

using testing::fake_stdio;
using testing::HttpFake;
using testing::McpTest;
using testing::peer_stdio;
using testing::process_gone;
using vellumora::testing::read_file;
using vellumora::testing::wait_until;

using LifecycleTest = McpTest;

// The limit counts from the last hand-out, not from the opening. The second hand-out comes at 599
// s, so the connection survives another 599 s, 1198 s after it was opened, and goes one second
// later, when it has been idle for 600 s.
TEST_F(LifecycleTest, IdleConnectionsGoAtSixHundredSeconds) {
    auto state = make_state();
    add(*state, "a", fake_stdio());
    auto first = ensure_connection(*state, "a");
    ASSERT_TRUE(first);
    const auto pid = *(*first)->pid();
    // The test gives up its own reference; while it held one, eviction would empty the map but the
    // child would live on.
    first->reset();

    advance(std::chrono::seconds(599));
    evict_idle_connections(*state);
    ASSERT_EQ(state->connections.size(), 1u);
    // A hand-out stamps the use again.
    ASSERT_TRUE(ensure_connection(*state, "a"));
    advance(std::chrono::seconds(599));
    evict_idle_connections(*state);
    EXPECT_EQ(state->connections.size(), 1u);
    advance(std::chrono::seconds(1));
    evict_idle_connections(*state);
    EXPECT_TRUE(state->connections.empty());
    EXPECT_TRUE(wait_until([&] { return process_gone(static_cast<int>(pid)); }));

    auto again = ensure_connection(*state, "a");
    ASSERT_TRUE(again);
    // A new pid shows that a fresh child was started and the evicted one was not handed out again.
    EXPECT_NE(*(*again)->pid(), pid);
    // Closing an id that has no connection does nothing and leaves the others alone.
    close_connection(*state, "nobody");
    EXPECT_EQ(state->connections.size(), 1u);
}

// Closing or evicting ends the child's whole tree, also what it started in its group and out of
// it, while a call that holds the connection finishes first.
TEST_F(LifecycleTest, ClosingOrEvictingEndsTheTreeAfterRunningCalls) {
    for (const bool evict : {false, true}) {
        SCOPED_TRACE(evict ? "evicted" : "closed");
        // The flag is part of the file names (grandchild-false.pid, then grandchild-true.pid), so
        // the second round cannot read pids left by the first.
        const auto pid_file = dir->path() / fmt::format("grandchild-{}.pid", evict);
        const auto detached_file = dir->path() / fmt::format("detached-{}.pid", evict);
        // The idle limit is longer than a call's own, so the call's may not end it first.
        ClientLimits limits;
        limits.call = std::chrono::hours(1);
        auto state = make_state(limits);
        add(*state, "g",
            fake_stdio(
                {"--grandchild=" + pid_file.string(), "--detached=" + detached_file.string()}));
        auto client = ensure_connection(*state, "g");
        ASSERT_TRUE(client) << client.error().text();
        // The files are read as soon as the connection is up, so the fake has to write them before
        // it finishes the handshake.
        const int grandchild = std::stoi(read_file(pid_file));
        const int detached = std::stoi(read_file(detached_file));
        // A process in another session is also in another process group, so a signal to the
        // child's group does not reach it. Without this check the test could pass on a grandchild
        // that never left the group.
        ASSERT_NE(::getsid(detached), ::getsid(grandchild));
        const auto child = static_cast<int>(*(*client)->pid());
        // The call's own reference goes as the call ends.
        auto call = std::async(std::launch::async, [c = *client]() mutable {
            auto outcome = call_tool(*c, "slow", nullptr);
            // The future may keep the lambda and its captures after the function has returned.
            // Letting go here ends the call's hold on the connection at a known point.
            c.reset();
            return outcome;
        });
        // From now on only the map and the running call hold the client.
        client->reset();
        // Gives the call time to get under way, so that the connection is taken from the map in
        // the middle of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (evict) {
            advance(std::chrono::seconds(600));
            evict_idle_connections(*state);
        } else {
            close_connection(*state, "g");
        }
        // The entry leaves the map at once, even though the call still keeps the client alive.
        EXPECT_TRUE(state->connections.empty());
        auto done = call.get();
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_EQ((*done)["content"][0]["text"], "slow done");
        EXPECT_TRUE(wait_until([&] {
            return process_gone(child) && process_gone(grandchild) && process_gone(detached);
        }));
    }
}

TEST_F(LifecycleTest, ExitEndsTheChildrenThatAreStillOurs) {
    auto state = make_state();
    HttpFake web;
    const auto pid_file = dir->path() / "grandchild.pid";
    const auto detached_file = dir->path() / "detached.pid";
    add(*state, "everything", peer_stdio());
    add(*state, "fake",
        fake_stdio({"--grandchild=" + pid_file.string(), "--detached=" + detached_file.string()}));
    add(*state, "web", web.transport());
    std::vector<int> pids;
    // The order fixes the indexes used below: everything is pids[0] and fake is pids[1]. The web
    // connection has no pid and adds nothing.
    for (const char* id : {"everything", "fake", "web"}) {
        auto client = ensure_connection(*state, id);
        ASSERT_TRUE(client) << id << ": " << client.error().text();
        if ((*client)->pid()) pids.push_back(static_cast<int>(*(*client)->pid()));
    }
    pids.push_back(std::stoi(read_file(pid_file)));
    pids.push_back(std::stoi(read_file(detached_file)));  // out of the server's session
    // An entry whose process is not our child is left alone.
    state->connections["stranger"] =
        LiveConnection{static_cast<std::uint32_t>(::getppid()), state->now(),
                       open_http_client(HttpServer{web.url(), {}}, {})};

    shutdown_connections(*state);
    EXPECT_TRUE(state->connections.empty());
    // Covers both servers, the grandchild and the detached process.
    for (int pid : pids) EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << pid;
    const std::string log = log_text();
    EXPECT_NE(log.find(fmt::format("shutdown: terminated connector everything (pid {})", pids[0])),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(fmt::format("shutdown: terminated connector fake (pid {})", pids[1])),
              std::string::npos);
    EXPECT_NE(log.find(fmt::format("shutdown: connector stranger (pid {}) was not ours to kill",
                                   ::getppid())),
              std::string::npos);
    // Without a process there is nothing to terminate, so the web connection is dropped with no
    // line in the log.
    EXPECT_EQ(log.find("connector web"), std::string::npos);
    EXPECT_FALSE(process_gone(::getppid()));
    // Shutting down is final for this state: even a connector that opened before is now refused.
    EXPECT_EQ(ensure_connection(*state, "fake").error().text(), "connectors are shut down");
}

}  // namespace
}  // namespace vellumora::mcp
