// Connector tools as the assistant sees them: what is offered, one call and its text, the retry
// after a missing tool, and the lasting permissions.

#include "mcp/tool_calls.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/text.hpp"
#include "mcp/catalogue.hpp"
#include "mcp/fixture.hpp"

namespace vellumora::mcp {
namespace {

using testing::fake_stdio;
using testing::McpTest;
using testing::peer_stdio;

using ToolCallsTest = McpTest;

TEST(ToolResults, TextOfContentBlocksAndMissingToolErrors) {
    // Text blocks are joined with a newline, and a block of another kind leaves a placeholder at
    // its own place in the order. The audio block has no data at all and still counts as a block.
    const std::pair<const char*, const char*> results[] = {
        {R"([])", "(tool returned no content)"},
        {R"([{"type":"text","text":"first"},{"type":"text","text":"second"}])", "first\nsecond"},
        {R"([{"type":"image","data":"AA","mimeType":"image/png"}])",
         "[non-text content: non-text]"},
        {R"([{"type":"resource_link","uri":"file:///x","name":"x"}])",
         "[non-text content: non-text]"},
        {R"([{"type":"text","text":"a"},{"type":"audio"},{"type":"text","text":"b"}])",
         "a\n[non-text content: non-text]\nb"},
    };
    for (const auto& [content, text] : results) {
        EXPECT_EQ(tool_result_text(Json::parse(content)), text) << content;
    }
    // The phrases are found anywhere in the text and in any case, so "unknown toolkit" matches
    // through its first letters. "Tool echo not found" does not match, because the tool's name
    // splits the phrase.
    const std::pair<const char*, bool> errors[] = {
        {"server error -32602: Unknown Tool: echo", true},
        {"tool not found", true},
        {"no such thing: unknown toolkit", true},
        {"UNKNOWN TOOL", true},
        {"Tool echo not found", false},
        {"", false},
    };
    for (const auto& [text, missing] : errors)
        EXPECT_EQ(is_tool_missing_error(text), missing) << text;
}

TEST_F(ToolCallsTest, ReferenceServerAnswersTheMainRoad) {
    auto state = make_state();
    add(*state, "everything", peer_stdio());
    EXPECT_EQ(call_connector_tool(*state, "everything", "echo", (Json{{"message", "hi"}})),
              "Echo: hi");
    // The extra parentheses keep the commas between the braces from being taken as separators of
    // the macro's arguments.
    EXPECT_EQ(call_connector_tool(*state, "everything", "get-sum", (Json{{"a", 2}, {"b", 40}})),
              "The sum of 2 and 40 is 42.");
    EXPECT_EQ(call_connector_tool(*state, "everything", "get-tiny-image", Json::object()),
              "Here's the image you requested:\n[non-text content: non-text]\nThe image above is "
              "the MCP logo.");
    // All three calls went through one connection; a second entry, or none, would mean that
    // connections are not kept between calls.
    EXPECT_EQ(state->connections.size(), 1u);
    EXPECT_EQ(call_connector_tool(*state, "nobody", "echo", Json()).error().text(),
              "unknown connector: nobody");
}

// Uses two fakes, g which answers and f which stays silent on calls, to go through results,
// refusals, a lost server, the time limit and cancelling.
TEST_F(ToolCallsTest, CallsOfTheFake) {
    auto state = make_state();
    add(*state, "f", fake_stdio({"--silent-calls"}));
    add(*state, "g", fake_stdio());

    EXPECT_EQ(call_connector_tool(*state, "g", "echo", (Json{{"q", 1}})), R"({"q":1})");
    // A string is no object of arguments; the answer is the same "(none)" that a null Json gets
    // further down.
    EXPECT_EQ(call_connector_tool(*state, "g", "echo", Json("just text")), "(none)");
    // Here the tool itself reports failure, and its result text becomes the error without the
    // "tools/call failed" prefix that a broken or timed-out call gets.
    EXPECT_EQ(call_connector_tool(*state, "g", "fail", Json()).error().text(),
              "(tool returned no content)");
    auto huge = call_connector_tool(*state, "g", "huge", Json());
    ASSERT_TRUE(huge);
    // The limit applies to the kept text, and the 64 spare bytes leave room for the note about
    // truncation. The cut must not split a UTF-8 character, which the validity check below would
    // show.
    EXPECT_LE(huge->size(), kMaxToolResultBytes + 64);
    EXPECT_TRUE(huge->ends_with("\n[truncated: 2400000 bytes in all]"));
    EXPECT_TRUE(is_valid_utf8(*huge));
    EXPECT_EQ(call_connector_tool(*state, "g", "exit", Json()).error().text(),
              "tools/call failed: the server closed its output");
    // A connection whose server went is replaced at the next use.
    EXPECT_EQ(call_connector_tool(*state, "g", "echo", Json()), "(none)");

    // The call blocks until it times out, so it runs on a thread of its own.
    auto silent = std::async(std::launch::async,
                             [&] { return call_connector_tool(*state, "f", "echo", Json()); });
    // Waiting briefly shows that no answer comes and lets the call start before the clock is
    // moved. If it took its starting time after the jump, the 301 seconds would not count towards
    // its limit.
    EXPECT_EQ(silent.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    advance(std::chrono::seconds(301));
    EXPECT_EQ(silent.get().error().text(), "tools/call failed: timed out after 300 s");

    // Written here and read on the other thread, so it has to be atomic. It is declared before the
    // future, whose destructor waits for the call, and therefore outlives every use in the lambda.
    std::atomic<bool> stop{false};
    auto cancelled = std::async(std::launch::async, [&] {
        return call_connector_tool(*state, "f", "echo", Json(), [&] { return stop.load(); });
    });
    stop = true;
    EXPECT_EQ(cancelled.get().error().text(), "tools/call failed: cancelled");
}

// A server that no longer knows a tool gets its catalogue refreshed once, and the call repeated.
TEST_F(ToolCallsTest, UnknownToolRefreshesOnceAndRetries) {
    // The fake notes its one refusal in this file, because its own memory would be lost when the
    // server is started again during the refresh.
    const auto marker = dir->path() / "called-once";
    auto state = make_state();
    add(*state, "u", fake_stdio({"--unknown-once=" + marker.string()}));
    // Refreshing first gives a fetch time and a process id to compare with after the retry.
    ASSERT_TRUE(refresh_connector_tools(*state, "u"));
    const auto fetched = state->store.catalogs.at("u").fetched_at;
    const auto pid = state->connections.at("u").pid;
    // The pause makes sure that the second fetch time can differ from the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    EXPECT_EQ(run_connector_tool(*state, "u", "echo", (Json{{"x", 1}})), R"({"x":1})");
    EXPECT_TRUE(std::filesystem::exists(marker));
    // A new process id shows that the refresh started the server again instead of asking the old
    // one.
    EXPECT_NE(state->connections.at("u").pid, pid);
    EXPECT_NE(state->store.catalogs.at("u").fetched_at, fetched);

    // Without the marker the fake refuses once more. The plain call hands that error back;
    // refreshing and repeating belong to run_connector_tool.
    std::filesystem::remove(marker);
    EXPECT_EQ(call_connector_tool(*state, "u", "echo", Json()).error().text(),
              "tools/call failed: server error -32602: Unknown Tool: echo");
}

// Every connector but "a" lacks one condition for being offered: "off" is switched off, "broken"
// has an error, "bare" has no catalogue and "nostate" has no saved state.
TEST_F(ToolCallsTest, OfferedToolsFollowTheSwitchesAndErrors) {
    auto state = make_state();
    const auto catalog = [](const std::string& id) {
        return Catalog{id, "t",
                       build_tool_snapshots(id, {{"read", "Reads", Json::object(), true, {}},
                                                 {"write", {}, Json::object(), {}, true}})};
    };
    add(*state, "a", fake_stdio());
    add(*state, "off", fake_stdio(), false);
    add(*state, "broken", fake_stdio());
    add(*state, "bare", fake_stdio());
    // Pushed by hand instead of through add, so that no state entry is made for it.
    state->store.servers.push_back({"nostate", "N", fake_stdio(), {}});
    for (const char* id : {"a", "off", "broken", "nostate"})
        state->store.catalogs[id] = catalog(id);
    // Tools are disabled by their own name, so "write" is hidden, while the exposed name
    // "mcp__a__read" in this list has no effect and read stays offered.
    state->store.states["a"].disabled_tools = {"write", "mcp__a__read"};
    record_connector_error(*state, "broken", "handshake failed: boom");

    const auto offered = exposed_tools(*state);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].server_id, "a");
    EXPECT_EQ(offered[0].exposed_name, "mcp__a__read");
    EXPECT_EQ(offered[0].description, "Reads");
    EXPECT_EQ(offered[0].read_only_hint, true);
    EXPECT_TRUE(find_exposed_tool(*state, "mcp__a__read"));
    EXPECT_FALSE(find_exposed_tool(*state, "MCP__A__READ"));
    EXPECT_FALSE(find_exposed_tool(*state, "mcp__a__write"));
    EXPECT_FALSE(find_exposed_tool(*state, "mcp__off__read"));
    EXPECT_FALSE(find_exposed_tool(*state, "mcp__broken__read"));
    // Clearing the error is enough to offer the tools again; the catalogue was kept meanwhile and
    // needs no new fetch.
    clear_connector_error(*state, "broken");
    EXPECT_TRUE(find_exposed_tool(*state, "mcp__broken__read"));
}

TEST_F(ToolCallsTest, AlwaysAllowIsGrantedOnceAndKeptWhenTheWriteFails) {
    auto state = make_state();
    EXPECT_FALSE(is_always_allowed(*state, "new", "read"));
    // No connector "new" is configured. The first grant creates its state, which stays switched
    // off, and the second adds no duplicate.
    ASSERT_TRUE(add_always_allow(*state, "new", "read"));
    ASSERT_TRUE(add_always_allow(*state, "new", "read"));
    EXPECT_TRUE(is_always_allowed(*state, "new", "read"));
    EXPECT_FALSE(is_always_allowed(*state, "new", "Read"));
    EXPECT_EQ(state->store.states.at("new").always_allow, std::vector<std::string>{"read"});
    EXPECT_FALSE(state->store.states.at("new").enabled);
    EXPECT_EQ(load_connector_store(folder()).states.at("new").always_allow.size(), 1u);

    // A grant the file cannot take (too large for a store file) stays granted in memory.
    const std::string huge(kMaxStoreFileBytes, 'w');
    // The name alone fills the limit, so with the JSON around it the file would be too large. The
    // write is refused as a whole, and the file keeps the single earlier grant, which is what a
    // restart would load.
    EXPECT_EQ(add_always_allow(*state, "new", huge).error().text(),
              "write: state.json would be over 4194304 bytes");
    EXPECT_TRUE(is_always_allowed(*state, "new", huge));
    EXPECT_EQ(load_connector_store(folder()).states.at("new").always_allow.size(), 1u);
}

}  // namespace
}  // namespace vellumora::mcp
