// The tool-permission commands through the headless host, as the settings page calls them.

#include "commands/agent.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/approvals.hpp"
#include "agent/chats.hpp"
#include "agent/player_tools.hpp"
#include "agent/shell_tool.hpp"
#include "agent/tool_defs.hpp"
#include "agent/tool_permissions.hpp"
#include "app/app_state.hpp"
#include "fakes/fake_llm_provider.hpp"
#include "llm/fixture.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_calls.hpp"
#include "media/videos.hpp"
#include "support/processes.hpp"
#include "support/wait.hpp"

namespace vellumora::commands {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

using AgentCommandsTest = testing::LlmHostTest;

TEST_F(AgentCommandsTest, ListAndSetLevels) {
    // Listing with nothing stored gives an empty list and must not create the file.
    EXPECT_EQ(answer("tool_permissions_list"), "[]");
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    // A bad or absent level is refused while the arguments are read, before anything is stored, so
    // the file still does not exist afterwards.
    EXPECT_EQ(error("tool_permissions_set", {{"tool", "bash"}, {"level", "sometimes"}}),
              "invalid args `level` for command `tool_permissions_set`: unknown variant "
              "`sometimes`, expected one of `ask_before`, `always_allow`, `never_allow`");
    (void)error("tool_permissions_set", {{"tool", "bash"}});
    EXPECT_FALSE(fs::exists(data_dir() / "tool_permissions.json"));

    EXPECT_EQ(answer("tool_permissions_set", {{"tool", "bash"}, {"level", "never_allow"}}), "null");
    // The text stops before the closing brace, so that the checks below can add either the plain
    // end or the sandbox fields.
    const std::string row =
        R"([{"tool":"bash","level":"never_allow","stats":{"prompted":0,"allowed":0,"denied":0,"dismissed":0,"auto_allowed":0})";
    // On a machine without a working sandbox the row would already carry the extra fields, so the
    // plain form is checked only where one is available.
    if (!testing::sandbox_unavailable()) EXPECT_EQ(answer("tool_permissions_list"), row + "}]");
    EXPECT_NE(read_file(data_dir() / "tool_permissions.json").find("never_allow"),
              std::string::npos);
    // The row of bash says so where its commands cannot be contained, and what failed.
    host->app().state<agent::ShellSandbox>().failed(
        "the sandbox could not be made: hidden /home/ada/.kube: Operation not permitted");
    // The cause is the reported message without its opening "the sandbox could not be made: ".
    EXPECT_EQ(
        answer("tool_permissions_list"),
        row +
            R"(,"no_sandbox":true,"no_sandbox_cause":"hidden /home/ada/.kube: Operation not permitted"}])");
}

// "Always allow this tool" on a connector's tool goes to its connector's allow-list; the list
// shows it as the tool's level, and "Ask" from the settings takes it back.
TEST_F(AgentCommandsTest, ConnectorToolGrantShowsAndIsTakenBack) {
    auto& mcp = host->app().state<mcp::McpState>();
    {
        // The lock covers the direct changes to the store and the saves that follow. The block
        // releases it before the commands below run.
        std::scoped_lock guard(mcp.lock);
        mcp.store.servers.push_back({"everything-server", "Everything",
                                     mcp::HttpTransport{"http://127.0.0.1:1/mcp", ""},
                                     std::nullopt});
        mcp::Catalog catalog;
        catalog.server_id = "everything-server";
        // The tool has two names: the long one is used by the permission commands and the list,
        // the short "echo" by the connector's own allow-list.
        catalog.tools.push_back(
            {"mcp__everything-server__echo", "echo", "Echoes", Json::object(), {}, {}});
        mcp.store.catalogs["everything-server"] = catalog;
        mcp.store.states["everything-server"] = mcp::ServerState{true, {}, {}};
        // Every change reads the files again, so the connector is stored, not only held.
        ASSERT_TRUE(mcp::save_servers(mcp.store, mcp.dir));
        ASSERT_TRUE(mcp::save_server_states(mcp.store, mcp.dir));
        ASSERT_TRUE(mcp::save_catalog(mcp.store, mcp.dir, catalog));
    }
    auto& permissions = host->app().state<agent::PermissionStore>();
    // A recorded prompt gives a tool a row in the list without setting its level, which is why
    // bash shows up below as "ask_before".
    permissions.record_prompt("mcp__everything-server__echo", agent::PromptOutcome::Allowed);
    permissions.record_prompt("bash", agent::PromptOutcome::Allowed);
    // The grant is stored with the connector, under its id and the short tool name, and not in the
    // permission store. The list has to bring the two together.
    ASSERT_TRUE(mcp::add_always_allow(mcp, "everything-server", "echo"));

    // Runs the list command anew on each call, so every check sees the current state. The map
    // makes the checks independent of the order of the rows.
    const auto levels = [&] {
        std::map<std::string, std::string> out;
        for (const auto& e : nlohmann::json::parse(answer("tool_permissions_list"))) {
            out[e["tool"].get<std::string>()] = e["level"].get<std::string>();
        }
        return out;
    };
    EXPECT_EQ(levels(),
              (std::map<std::string, std::string>{
                  {"bash", "ask_before"}, {"mcp__everything-server__echo", "always_allow"}}));

    // The settings use the same command for every tool. For a connector's tool it must also clear
    // the allow-list, or the old grant would stay in force behind the new level.
    EXPECT_EQ(answer("tool_permissions_set",
                     {{"tool", "mcp__everything-server__echo"}, {"level", "ask_before"}}),
              "null");
    EXPECT_FALSE(mcp::is_always_allowed(mcp, "everything-server", "echo"));
    EXPECT_EQ(levels()["mcp__everything-server__echo"], "ask_before");
    // The grant has to be gone from disk as well, since the files are read again on each change.
    EXPECT_EQ(read_file(data_dir() / "connectors" / "state.json").find("echo"), std::string::npos);

    // A switched-off connector keeps its grant, and the list still shows it.
    ASSERT_TRUE(mcp::add_always_allow(mcp, "everything-server", "echo"));
    ASSERT_EQ(answer("connectors_set_enabled", {{"id", "everything-server"}, {"enabled", false}}),
              "null");
    EXPECT_EQ(levels()["mcp__everything-server__echo"], "always_allow");
    // Refusing the tool drops its grant too, even while the connector is off, so that a grant and
    // a refusal never stand side by side.
    EXPECT_EQ(answer("tool_permissions_set",
                     {{"tool", "mcp__everything-server__echo"}, {"level", "never_allow"}}),
              "null");
    EXPECT_EQ(levels()["mcp__everything-server__echo"], "never_allow");
    EXPECT_FALSE(mcp::is_always_allowed(mcp, "everything-server", "echo"));
}

using nlohmann::json;
using testing::FakeLlmProvider;

// The arguments are JSON text inside a string, not a nested object, as in the chat completions
// format. A test can therefore pass arguments of the wrong type and see how the tool refuses them.
json tool_call(const std::string& id, const std::string& name, const std::string& arguments) {
    return {
        {"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", arguments}}}};
}

// The chats through the host against the loopback model; the local server's check answers
// what the test says, so no test depends on port 8081.
class AgentChatTest : public testing::LlmHostTest {
  protected:
    // Puts services controlled by the test into the host's registry. The host must already exist
    // here, because host_states() reaches through it.
    void before_setup() override {
        auto services = std::make_shared<agent::ChatServices>();
        // This timer drops its task, so an approval in these tests ends through a decision and
        // never by running out of time.
        services->approvals = std::make_shared<agent::PendingApprovals>(
            [](std::chrono::milliseconds, std::function<void()>) {});
        // Keeps the time limit it was given, so that a test can check the limit and also whether
        // the check ran at all.
        services->local_server_reachable = [this](std::chrono::milliseconds wait) {
            waited = wait;
            return local_up.load();
        };
        host_states().manage(services);
        host_states().manage(player);
    }
    StateRegistry& host_states() { return host->app().states(); }

    // Selects a cloud provider by name but points its address at the fake, so the cloud path runs
    // without leaving the machine. The key is stored because a cloud provider is used with one.
    void use_cloud() {
        select("openai", "gpt-4o", fake.base_url());
        store_key("provider_key_openai", "sk-test");
    }

    // Collects the payloads of one event in the order in which the host lists them. Helper threads
    // also poll this while a command is still running.
    std::vector<std::string> payloads(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : host->events()) {
            if (e.event == event) out.push_back(e.payload_json);
        }
        return out;
    }

    // The short system text makes additions easy to see: whatever follows "SYS" in a request was
    // put there by the command.
    json sys_user() const {
        return json::array(
            {{{"role", "system"}, {"content", "SYS"}}, {{"role", "user"}, {"content", "hi"}}});
    }

    FakeLlmProvider fake;
    // The player's waits; their time limits fire when the test says.
    std::mutex timer_lock;
    std::vector<std::function<void()>> timers;
    std::shared_ptr<agent::PendingPlayRequests> player =
        std::make_shared<agent::PendingPlayRequests>(
            [this](std::chrono::milliseconds, std::function<void()> task) {
                // While a turn adds its task here, a helper thread of the test may be reading the
                // list, so both sides take the lock.
                std::scoped_lock guard(timer_lock);
                timers.push_back(std::move(task));
            });
    // No test here sets this to true, so the local server always counts as down.
    std::atomic<bool> local_up{false};
    // Zero means that the check has not been called.
    std::chrono::milliseconds waited{0};
};

TEST_F(AgentChatTest, OrchestrateSendsItsParagraphAndTools) {
    use_cloud();
    // The reply asks for no tool, so the turn ends after one request and the tool log stays empty.
    fake.on_chat({FakeLlmProvider::chat_answer("fine")});
    EXPECT_EQ(answer("claw_orchestrate", {{"messages", sys_user()}}),
              R"({"answer":"fine","thinking":null,"tool_log":[]})");
    const auto body = fake.chat_requests().at(0).body;
    const std::string system = body["messages"][0]["content"];
    // The guidance is joined to the caller's system message with nothing in between, not sent as a
    // message of its own.
    EXPECT_EQ(system, "SYS" + std::string(agent::orchestrate_guidance()));
    // The length in bytes is fixed here, so any edit to the guidance text has to change this
    // number too.
    EXPECT_EQ(agent::orchestrate_guidance().size(), 1321u);
    EXPECT_EQ(body["max_tokens"], 8192);
    ASSERT_EQ(body["tools"].size(), 20u);  // the four schedule tools last
    // Positions are checked as well as names: a tool added before this one shifts the index. The
    // definition must equal the one in the library chat's list, so that both chats describe the
    // tool alike.
    EXPECT_EQ(body["tools"][13]["function"]["name"], "use_skill");
    EXPECT_EQ(body["tools"][13], agent::library_tool_definitions()[2]);
    // Compares the written text, so the order of the keys is checked and not only their content.
    EXPECT_TRUE(agent::orchestrate_tool_definitions()[0].dump().starts_with(
        R"({"function":{"description":)"));
    EXPECT_EQ(agent::orchestrate_tool_definitions()[6]["function"]["parameters"]["required"],
              json::array({"path", "content"}));
    EXPECT_EQ(waited, std::chrono::milliseconds(0));  // a cloud provider is not checked
}

TEST_F(AgentChatTest, LocalServerDown) {
    select("local", std::nullopt, std::nullopt);
    EXPECT_EQ(error("claw_orchestrate", {{"messages", sys_user()}}),
              "LLM server is not reachable.");
    // This has to come before the next two commands, because each check of the server overwrites
    // the recorded limit.
    EXPECT_EQ(waited, std::chrono::milliseconds(2000));
    EXPECT_EQ(error("llm_agent_chat", {{"messages", sys_user()}}), "LLM server is not reachable.");
    // A failed stream is reported twice with the same text: as the error of the command and as an
    // "error" payload on the event of its request. Unlike the other two chats, its message also
    // says what to try.
    EXPECT_EQ(error("llm_chat_stream", {{"requestId", "s1"}, {"messages", sys_user()}}),
              "LLM server is not reachable. Try reopening the chat to restart it.");
    EXPECT_EQ(
        payloads("llm-stream-s1"),
        std::vector<std::string>{
            R"({"message":"LLM server is not reachable. Try reopening the chat to restart it.","type":"error"})"});
    // The check comes before any model request, so the fake has seen none.
    EXPECT_TRUE(fake.chat_requests().empty());
}

TEST_F(AgentChatTest, LibraryChatRefusesBadCallsAndStopsAtEightRounds) {
    use_cloud();
    // The one scripted reply serves all eight requests, so the model asks for the tool in every
    // round and only the round limit ends the turn. A number as the name is treated like a missing
    // name.
    fake.on_chat({FakeLlmProvider::chat_tool_calls(
        json::array({tool_call("a", "use_skill", R"({"name":5})")}))});
    const auto reply = json::parse(answer("llm_agent_chat", {{"messages", sys_user()}}));
    const auto requests = fake.chat_requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[0].body["max_tokens"], 1024);
    EXPECT_EQ(requests[0].body["messages"][0]["content"],
              "SYS" + std::string(agent::library_search_guidance()));
    EXPECT_EQ(agent::library_search_guidance().size(), 865u);
    // The last request offers no tools, which leaves the model only text to answer with. The fake
    // asks for the tool all the same, so the answer below is the note about the used-up rounds.
    EXPECT_FALSE(requests[7].body.contains("tools"));
    // The refusal is worded in two ways: this one goes to the log in the reply, the next to the
    // model. The model's copy is message 3, after the system message, the user message and the
    // assistant's tool call.
    EXPECT_EQ(reply["tool_log"][0]["output"], "Denied: missing name");
    EXPECT_EQ(requests[1].body["messages"][3]["content"],
              "Error: permission denied \u2014 missing name");
    EXPECT_TRUE(
        reply["answer"].get<std::string>().starts_with("[This turn used all 8 tool rounds"));
}

TEST_F(AgentChatTest, StreamSendsItsPayloadsAndEndsOnCancel) {
    use_cloud();
    fake.on_chat({FakeLlmProvider::stream({FakeLlmProvider::delta_text("Hel"),
                                           FakeLlmProvider::delta_text("lo"),
                                           FakeLlmProvider::delta_finish("stop")})});
    EXPECT_EQ(answer("llm_chat_stream", {{"requestId", "s1"}, {"messages", sys_user()}}), "null");
    // A "meta" payload comes first, then one chunk for each piece of text, and last a "done"
    // payload with the whole answer: "Hel" and "lo" give "Hello".
    EXPECT_EQ(payloads("llm-stream-s1"),
              (std::vector<std::string>{R"({"thinking":false,"type":"meta"})",
                                        R"({"delta":"Hel","type":"chunk"})",
                                        R"({"delta":"lo","type":"chunk"})",
                                        R"({"answer":"Hello","thinking":null,"type":"done"})"}));

    // Tools in two rounds; the third request goes without them.
    const auto tool_round = FakeLlmProvider::stream(
        {FakeLlmProvider::delta_tool(0, "c1", "use_skill", R"({"name":"none"})"),
         FakeLlmProvider::delta_finish("tool_calls")});
    // Two rounds of tool calls are followed by a text that ends with "length", which marks an
    // answer cut off at the token limit.
    fake.on_chat({tool_round, tool_round,
                  FakeLlmProvider::stream({FakeLlmProvider::delta_text("ok"),
                                           FakeLlmProvider::delta_finish("length")})});
    EXPECT_EQ(answer("llm_chat_stream",
                     {{"requestId", "s2"}, {"messages", sys_user()}, {"libraryTools", true}}),
              "null");
    const auto requests = fake.chat_requests();
    // The fake counts requests over the whole test: one for s1 and three for s2. Index 1 is
    // therefore the first request of s2 and index 3 its last.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_TRUE(requests[1].body.contains("tools"));
    EXPECT_FALSE(requests[3].body.contains("tools"));
    // A tool choice makes no sense without tools, so it has to go along with them.
    EXPECT_FALSE(requests[3].body.contains("tool_choice"));
    const auto s2 = payloads("llm-stream-s2");
    ASSERT_FALSE(s2.empty());
    EXPECT_TRUE(s2.back().starts_with(R"({"answer":"ok\n\n[This reply was cut off)")) << s2.back();

    // A cancel while the first request streams ends it, without the length note.
    std::vector<std::string> pieces;
    // Forty pieces with 50 ms each take about two seconds, which leaves time for the cancel to
    // arrive in the middle of the stream.
    for (int i = 0; i < 40; ++i) pieces.push_back(FakeLlmProvider::delta_text("x"));
    pieces.push_back(FakeLlmProvider::delta_finish("length"));
    fake.on_chat({FakeLlmProvider::stream(pieces, std::chrono::milliseconds(50))});
    // The stream command returns only when the stream has ended, so the cancel has to come from a
    // second thread. Two payloads mean that "meta" and a first chunk are out, so some text exists
    // to be kept.
    std::thread canceller([&] {
        testing::wait_until([&] { return payloads("llm-stream-s3").size() >= 2; });
        (void)call("llm_cancel_stream", {{"requestId", "s3"}});
    });
    EXPECT_EQ(answer("llm_chat_stream", {{"requestId", "s3"}, {"messages", sys_user()}}), "null");
    canceller.join();
    const auto s3 = payloads("llm-stream-s3");
    // A cancelled stream still hands over the text received so far, under its own type instead of
    // "done".
    EXPECT_TRUE(s3.back().starts_with(R"({"answer":"x)"));
    EXPECT_TRUE(s3.back().ends_with(R"(","thinking":null,"type":"cancelled"})")) << s3.back();

    // An unknown provider fails before any streaming, and the failure again goes out both as the
    // command's error and as a payload.
    select("nope", std::nullopt, std::nullopt);
    EXPECT_EQ(error("llm_chat_stream", {{"requestId", "s4"}, {"messages", sys_user()}}),
              "unknown provider: nope");
    EXPECT_EQ(payloads("llm-stream-s4"),
              std::vector<std::string>{R"({"message":"unknown provider: nope","type":"error"})"});
}

TEST_F(AgentChatTest, ApprovalAnsweredThroughTheDecisionCommand) {
    use_cloud();
    // The second reply is for the request that follows the decision: a refused tool does not end
    // the turn.
    fake.on_chat({FakeLlmProvider::chat_tool_calls(json::array(
                      {tool_call("a", "write_file", R"({"path":"/tmp/x","content":"y"})")})),
                  FakeLlmProvider::chat_answer("done")});
    // The turn blocks until someone decides, so the decision comes from another thread, which
    // takes the call id from the approval event.
    std::thread decider([&] {
        testing::wait_until([&] { return !payloads("orchestrate:approval").empty(); });
        const auto request = json::parse(payloads("orchestrate:approval").at(0));
        (void)call("claw_tool_decision", {{"callId", request["call_id"]}, {"approved", false}});
    });
    const auto reply = json::parse(answer("claw_orchestrate", {{"messages", sys_user()}}));
    decider.join();
    EXPECT_EQ(reply["answer"], "done");
    // The refusal stands in the log as the tool's output, while the model goes on to its answer.
    EXPECT_EQ(reply["tool_log"][0]["output"], "Denied by user.");
    // A decision for an id that nobody waits for is accepted without an error.
    EXPECT_EQ(answer("claw_tool_decision", {{"callId", "approval-99"}, {"approved", true}}),
              "null");
}

// play_at in a turn: the page's answer through agent_player_ack, and no answer at all.
TEST_F(AgentChatTest, PlayAtWaitsForThePlayer) {
    use_cloud();
    const fs::path media = data_dir() / "talk.mp4";
    testing::write_file(media, "bytes");
    auto& pool = host->app().state<AppState>().db;
    const auto video = media::upsert_video_by_path(pool, media.string(), "Talk");
    ASSERT_TRUE(video) << video.error().text();
    // With 120 s stored, the requested 45 s lies well inside the video, so the clamping seen below
    // comes only from the page's answer.
    ASSERT_TRUE(media::set_duration_if_missing(pool, media.string(), 120));
    // Without this level the turn would stop for an approval that no thread in this test gives.
    ASSERT_EQ(answer("tool_permissions_set", {{"tool", "play_at"}, {"level", "always_allow"}}),
              "null");
    const std::string args = R"({"seconds":45,"video_id":)" + std::to_string(video->id) + "}";
    // Two turns are scripted, each with one tool call and one closing answer. The first is
    // answered by the page, the second is not.
    fake.on_chat({FakeLlmProvider::chat_tool_calls(json::array({tool_call("a", "play_at", args)})),
                  FakeLlmProvider::chat_answer("done"),
                  FakeLlmProvider::chat_tool_calls(json::array({tool_call("b", "play_at", args)})),
                  FakeLlmProvider::chat_answer("done")});

    // Plays the part of the page: it waits for the event and answers with the id found in it. It
    // reports landing at 30 instead of 45, which makes the tool mention the difference.
    std::thread page([&] {
        testing::wait_until([&] { return !payloads("agent:play-at").empty(); });
        const auto request = json::parse(payloads("agent:play-at").at(0));
        // An id nobody waits for changes nothing.
        (void)call("agent_player_ack", {{"requestId", "play-at-99"}, {"ok", true}});
        (void)call("agent_player_ack",
                   {{"requestId", request["requestId"]}, {"ok", true}, {"landedSecs", 30}});
    });
    auto reply = json::parse(answer("claw_orchestrate", {{"messages", sys_user()}}));
    page.join();
    EXPECT_EQ(payloads("agent:play-at").at(0), R"({"requestId":"play-at-0","videoId":)" +
                                                   std::to_string(video->id) + R"(,"seconds":45})");
    // The output gives the position the page reported, 30 s as 00:30, and names the requested 45 s
    // as 00:45.
    EXPECT_EQ(reply["tool_log"][0]["output"],
              "Playing \"Talk\" from 00:30 \u2014 the player clamped there from the requested "
              "00:45.");

    // No answer: the wait's limit ends the call; the turn goes on.
    std::thread silent([&] {
        testing::wait_until([&] { return payloads("agent:play-at").size() == 2; });
        // The event and the timer of the second wait can appear at slightly different moments, so
        // both are awaited. The first turn's timer is still in the list although its wait was
        // answered, so the new one is at index 1.
        testing::wait_until([&] {
            std::scoped_lock guard(timer_lock);
            return timers.size() == 2;
        });
        std::function<void()> fire;
        {
            // The task is copied out under the lock but run after its release, so that whatever it
            // sets off can take the lock again.
            std::scoped_lock guard(timer_lock);
            fire = timers[1];
        }
        fire();
    });
    reply = json::parse(answer("claw_orchestrate", {{"messages", sys_user()}}));
    silent.join();
    EXPECT_EQ(reply["answer"], "done");
    // The message speaks of 10 seconds although the test ran the time limit by hand and did not
    // wait that long.
    EXPECT_EQ(reply["tool_log"][0]["output"],
              "Error: Could not confirm the player reached that point: the player did not respond "
              "within 10 seconds.");
    // The expired wait is removed, so the late answer to its id below finds nothing to wake and
    // still returns without an error.
    EXPECT_EQ(player->waiting(), 0u);
    EXPECT_EQ(answer("agent_player_ack", {{"requestId", "play-at-1"}, {"ok", true}}), "null");
}

}  // namespace
}  // namespace vellumora::commands
