// The cloud voice's reply loop and keep-alive against a scripted WebSocket peer on loopback, and
// the cloud proxy's fake for the tokens a reconnect buys.

#include "voice/cloud_speech.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "cloud/cloud_state.hpp"
#include "cloud/service_tokens.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "fakes/cloud_proxy.hpp"
#include "fakes/ws_fake.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vellumora::voice {
namespace {

using namespace std::chrono_literals;
using testing::FakeCloudProxy;
using testing::FakeWsServer;
using testing::ScopedEnv;
using testing::WsStep;
using Kind = testing::WsStep::Kind;

// Checks how a spoken reply travels over a WebSocket: sentences wait in one channel, the loop
// sends them to a scripted peer, and the audio that comes back goes into a second channel.
// run_loop wraps one such run and collects the sent messages, the audio and the way it ended. The
// keep-alive tests work a level higher, on a link that outlives single replies and whose socket
// may have to be replaced between them. The peer's address comes from an environment variable,
// which must be set before a connection is opened.
std::string f32_bytes(std::vector<float> samples) {
    std::string out(samples.size() * 4, '\0');
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// A script is written before the loop has made its context id, so a chunk meant for the current
// reply leaves the id out; the loop accepts such a chunk as its own.
std::string chunk(std::vector<float> samples, std::string_view context = "") {
    Json j{{"type", "chunk"}, {"data", base64_encode(f32_bytes(std::move(samples)))}};
    if (!context.empty()) j["context_id"] = std::string(context);
    return j.dump();
}

// One loop run: the peer's script, the sentences queued before the loop starts (the queue
// closed after them unless `keep_open`), and what came out.
struct LoopRun {
    CloudLoopEnd end;
    // In the order the peer received them, with the closing or cancelling message last.
    std::vector<Json> sent;
    std::vector<float> audio;
    // Tells a player that no more audio will come, so it is checked after failures and interrupts
    // too.
    bool blocks_closed = false;
};

// while_running acts on a second thread in the middle of the reply. Passing it also leaves the
// sentence queue open, so the loop cannot finish just by running out of sentences.
LoopRun run_loop(FakeWsServer& peer, std::vector<std::string> sentences, CloudLoopWaits waits = {},
                 const std::atomic<bool>* interrupt = nullptr, std::function<void()> while_running = {}) {
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto socket = tts::cartesia_ws_connect("key");
    EXPECT_TRUE(socket) << socket.error().text();
    Channel<std::string> texts;
    Channel<std::vector<float>> blocks;
    for (auto& s : sentences) texts.try_send(s);
    if (!while_running) texts.close();
    std::atomic<bool> no_interrupt{false};
    // The first test finds these values again in the message sent: 200 as max_buffer_delay_ms and
    // 1.5 as the speed.
    CloudReplySettings settings{"voice-1", "es", 200, tts::VoiceParams{std::nullopt, 1.5f, std::nullopt}};
    LoopRun run;
    std::thread side;
    if (while_running) side = std::thread(while_running);
    // Blocks until the reply ends, which is why while_running needs a thread of its own.
    run.end = cartesia_speech_loop(**socket, texts, blocks, interrupt ? *interrupt : no_interrupt, settings, waits);
    if (side.joinable()) side.join();
    std::vector<float> block;
    // The loop has returned, so its audio is already queued and a zero wait is enough. The state
    // that ends the drain tells a closed channel from one that is merely empty.
    Received got;
    while ((got = blocks.receive_for(0ms, block)) == Received::Item) run.audio.insert(run.audio.end(), block.begin(), block.end());
    run.blocks_closed = got == Received::Closed;
    // The close handshake comes after everything the loop sent, so the peer has recorded it all.
    (*socket)->close();
    // With exceptions off, a malformed message becomes a discarded value and fails the test's
    // comparison instead of throwing.
    for (const auto& m : peer.received()) run.sent.push_back(Json::parse(m, nullptr, false));
    return run;
}

TEST(CloudSpeechLoop, SpeaksEachSentenceInOneContextAndHandsOnItsAudio) {
    // The three Await steps match the three messages expected: two sentences and the empty one
    // that ends the context.
    FakeWsServer peer({{Kind::Await},
                       {Kind::Binary, f32_bytes({0.25f, -0.5f})},
                       {Kind::Await},
                       {Kind::Text, chunk({9.0f}, "an-earlier-context")},  // a cancelled reply's
                       {Kind::Text, "not json"},
                       {Kind::Text, chunk({0.75f})},
                       {Kind::Ping, "hb"},
                       {Kind::Await},
                       {Kind::Text, R"({"type":"done"})"}});
    const auto run = run_loop(peer, {"  Hola, ¿qué tal?  ", "   ", "Muy bien."});
    EXPECT_EQ(run.end.kind, CloudLoopEnd::Kind::Done) << run.end.error;
    // The first sentence is 17 bytes in UTF-8, as ¿ and é take two each, but 15 characters.
    EXPECT_EQ(run.end.chars_sent, 15u + 9u);  // trimmed, counted in characters
    // The 9.0 is missing because its chunk names another context. The text that is not JSON is
    // passed over without ending the reply.
    EXPECT_EQ(run.audio, (std::vector<float>{0.25f, -0.5f, 0.75f}));
    EXPECT_TRUE(run.blocks_closed);

    ASSERT_EQ(run.sent.size(), 3u);  // the blank sentence was skipped
    const std::string context = run.sent[0]["context_id"];
    EXPECT_EQ(context.size(), 36u);
    EXPECT_EQ(run.sent[0]["transcript"], "Hola, ¿qué tal?");
    EXPECT_EQ(run.sent[0]["continue"], true);
    EXPECT_EQ(run.sent[0]["voice"]["id"], "voice-1");
    EXPECT_EQ(run.sent[0]["max_buffer_delay_ms"], 200);
    EXPECT_EQ(run.sent[0]["output_format"]["sample_rate"], 44100);
    EXPECT_FLOAT_EQ(run.sent[0]["generation_config"]["speed"].get<float>(), 1.5f);
    EXPECT_EQ(run.sent[1]["transcript"], "Muy bien.");
    // Once the queue is closed and drained, an empty transcript with "continue" false tells the
    // service that the context is complete; only then does the script answer "done".
    EXPECT_EQ(run.sent[2]["transcript"], "");
    EXPECT_EQ(run.sent[2]["continue"], false);
    for (const auto& m : run.sent) EXPECT_EQ(m["context_id"], context);
    // The ping arrives in the middle of the reply, so it has to be answered while the loop is
    // still reading audio.
    EXPECT_TRUE(peer.got_pong());

    // A second reply gets a context of its own.
    FakeWsServer again({{Kind::Await}, {Kind::Await}, {Kind::Text, R"({"type":"done"})"}});
    const auto next = run_loop(again, {"Otra."});
    ASSERT_FALSE(next.sent.empty());
    EXPECT_NE(next.sent[0]["context_id"], context);
}

TEST(CloudSpeechLoop, AReplyWithoutWordsOrInterruptedBeforeItsFirstSentenceSendsNothing) {
    // This peer never sends "done", so the loop must end by itself when no context was opened.
    FakeWsServer blank(std::vector<WsStep>{});
    const auto empty = run_loop(blank, {" ", "\n"});
    EXPECT_EQ(empty.end.kind, CloudLoopEnd::Kind::Done);
    EXPECT_TRUE(empty.sent.empty());
    EXPECT_TRUE(empty.blocks_closed);

    FakeWsServer early(std::vector<WsStep>{});
    // Set before the loop starts: the sentence is already queued, yet the flag is looked at before
    // anything is sent.
    std::atomic<bool> interrupt{true};
    const auto cut = run_loop(early, {"Hola."}, {}, &interrupt);
    EXPECT_EQ(cut.end.kind, CloudLoopEnd::Kind::Interrupted);
    EXPECT_EQ(cut.end.chars_sent, 0u);
    EXPECT_TRUE(cut.sent.empty());
    EXPECT_TRUE(cut.blocks_closed);
}

TEST(CloudSpeechLoop, AnInterruptWhileTheContextIsOpenSendsOneCancel) {
    // The service stays silent; the reply's second sentence never comes.
    FakeWsServer peer(std::vector<WsStep>{});
    std::atomic<bool> interrupt{false};
    const auto began = std::chrono::steady_clock::now();
    const auto run = run_loop(peer, {"Primera frase."}, {}, &interrupt, [&] {
        // Raising the flag earlier could stop the loop before its first sentence, where there is
        // no context to cancel.
        testing::wait_until([&] { return peer.received().size() == 1; });
        interrupt.store(true);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(run.end.kind, CloudLoopEnd::Kind::Interrupted);
    // Characters already sent still count after a cancel.
    EXPECT_EQ(run.end.chars_sent, 14u);
    ASSERT_EQ(run.sent.size(), 2u);
    // The whole message is compared, so the cancel carries the open context's id and nothing else.
    EXPECT_EQ(run.sent[1], (Json{{"cancel", true}, {"context_id", run.sent[0]["context_id"]}}));
    EXPECT_TRUE(run.blocks_closed);
}

TEST(CloudSpeechLoop, EveryWayTheServiceFailsEndsTheReplyWithItsText) {
    struct Case {
        std::vector<WsStep> script;
        std::string error;
    };
    // Each script first awaits the sentence, so the failure strikes with a context open. An
    // orderly close and a dropped connection have different texts, and an error frame without a
    // message falls back to "unknown error".
    const std::vector<Case> cases{
        {{{Kind::Await}, {Kind::Close}}, "Cartesia WS closed by server"},
        {{{Kind::Await}, {Kind::Drop}}, "Cartesia WS closed unexpectedly"},
        {{{Kind::Await}, {Kind::Text, R"({"type":"error","message":"quota"})"}}, "Cartesia error: quota"},
        {{{Kind::Await}, {Kind::Text, R"({"type":"error"})"}}, "Cartesia error: unknown error"},
        // Open context, not a frame since: the injected silence limit ends it.
        {{{Kind::Await}, {Kind::Binary, f32_bytes({0.5f})}}, "Cartesia WS read: timed out"},
    };
    for (const auto& c : cases) {
        FakeWsServer peer(c.script);
        const auto began = std::chrono::steady_clock::now();
        // The short waits let the silent case run out well inside the ten-second bound.
        const auto run = run_loop(peer, {"Hola."}, CloudLoopWaits{20ms, 300ms});
        EXPECT_EQ(run.end.kind, CloudLoopEnd::Kind::Failed) << c.error;
        EXPECT_EQ(run.end.error, c.error);
        EXPECT_TRUE(run.blocks_closed) << c.error;
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s) << c.error;
    }
}

TEST(CloudReplyParams, TheSessionsValuesWinOverTheCleanUpsHints) {
    using tts::VoiceParams;
    // A hint without a volume, and a speed inside the accepted range; the next one has a speed
    // above it.
    const VoiceParams slow{std::nullopt, 0.9f, std::nullopt};
    const VoiceParams fast{std::nullopt, 1.6f, 1.2f};
    // The session's 1.5 is taken although the hint says 0.9.
    EXPECT_EQ(cloud_reply_params(1.5f, std::nullopt, slow).speed, std::optional<float>(1.5f));
    EXPECT_EQ(cloud_reply_params(std::nullopt, std::nullopt, slow).speed, std::optional<float>(0.9f));
    // A hinted speed of 1.6 is capped at 1.5, while 0.9 above passes unchanged.
    EXPECT_EQ(cloud_reply_params(std::nullopt, std::nullopt, fast).speed, std::optional<float>(1.5f));
    EXPECT_EQ(cloud_reply_params(std::nullopt, std::nullopt, fast).volume, std::optional<float>(1.2f));
    // Speed and volume are settled separately: the session's volume replaces the hint's 1.2 even
    // when the session sets no speed.
    EXPECT_EQ(cloud_reply_params(std::nullopt, 0.5f, fast).volume, std::optional<float>(0.5f));
    EXPECT_EQ(cloud_reply_params(std::nullopt, std::nullopt, std::nullopt), VoiceParams{});
}

class CloudKeepalive : public ::testing::Test {
  protected:
    std::shared_ptr<cloud::CloudState> cloud = std::make_shared<cloud::CloudState>();
};

TEST_F(CloudKeepalive, ALiveSocketIsKeptAndAStaleOneIsReopenedWithANewToken) {
    FakeCloudProxy proxy;
    const auto env = proxy.env();
    // One token for opening the link and one for the reconnect. The check on a live socket in
    // between must use neither, or the counts below would not fit.
    proxy.token_replies({testing::Reply{200, R"({"token":"first-token"})"},
                         testing::Reply{200, R"({"token":"second-token"})"}});
    // The first connection goes away in the middle of a reply; the second stays.
    FakeWsServer peer(std::vector<std::vector<WsStep>>{{{Kind::Await}, {Kind::Drop}}, {}});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto link = open_cloud_voice(cloud, true, std::nullopt, "access");
    ASSERT_TRUE(link) << link.error().text();
    // No value means the link is ready for a reply; otherwise the answer is the error text.
    EXPECT_EQ(cartesia_ws_keepalive(**link), std::nullopt);
    EXPECT_EQ(peer.connections(), 1u);
    EXPECT_EQ(proxy.token_count(), 1u);

    // Any message will do: it releases the peer's Await, and the drop follows.
    ASSERT_TRUE((*link)->socket->send_text("{}"));
    EXPECT_FALSE((*link)->socket->read(5s));  // the drop is seen
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cartesia_ws_keepalive(**link), std::nullopt);
    // A kept and a reopened link both answer with no value, so the log line is what shows that a
    // failed ping caused the reconnect.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[cartesia_ws] ping failed — reconnecting"), std::string::npos) << said;
    EXPECT_EQ(proxy.token_count(), 2u);
    ASSERT_TRUE(testing::wait_until([&] { return peer.connections() == 2; }));
    // The token travels in the address's query, and it is the newly bought one rather than the one
    // the link was opened with.
    EXPECT_NE(peer.target().find("api_key=second-token"), std::string::npos);
    const auto asked = proxy.received(testing::kTokenPath);
    ASSERT_EQ(asked.size(), 2u);
    // The access token was given only to open_cloud_voice, so the link has to keep it for later
    // reconnects.
    EXPECT_EQ(asked[1].header("authorization"), "Bearer access");
    // The new socket has taken the old one's place in the same link.
    EXPECT_TRUE((*link)->socket->ping());
    close_cloud_voice(**link);
}

TEST_F(CloudKeepalive, AnInterruptedRepliesLateAudioNeverReachesTheNextReply) {
    // After the cancel the service still sends the first reply's audio, as binary frames, which
    // carry no context id. A fresh connection serves the second reply.
    const std::string late = f32_bytes({7.0f});
    const std::vector<WsStep> second{{Kind::Await},
                                     {Kind::Binary, f32_bytes({0.5f})},
                                     {Kind::Await},
                                     {Kind::Text, R"({"type":"done"})"}};
    // The two Await steps take the sentence and the cancel; the late audio follows at once.
    std::vector<WsStep> first{
        {Kind::Await}, {Kind::Await}, {Kind::Binary, late}, {Kind::Binary, late}};
    // The first connection could serve the second reply as well. If the link were wrongly kept,
    // the test would fail by hearing 7.0 rather than by waiting for an answer.
    first.insert(first.end(), second.begin(), second.end());
    FakeWsServer peer(std::vector<std::vector<WsStep>>{first, second});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto link = open_cloud_voice(cloud, false, std::string("static"), std::nullopt);
    ASSERT_TRUE(link) << link.error().text();
    const CloudReplySettings settings{"voice-1", "es", 200, {}};

    std::atomic<bool> interrupt{false};
    {
        Channel<std::string> texts;
        Channel<std::vector<float>> blocks;
        texts.try_send("Primera.");
        std::thread barge_in([&] {
            testing::wait_until([&] { return peer.received().size() == 1; });
            interrupt.store(true);
        });
        // The queue is left open, so only the interrupt can end this reply.
        const auto end = speak_on_link(**link, texts, blocks, interrupt, settings);
        barge_in.join();
        EXPECT_EQ(end.kind, CloudLoopEnd::Kind::Interrupted);
        // The service may still be sending for this context. The keep-alive below is handed only
        // the link, so speak_on_link has to leave that state there.
        EXPECT_TRUE(end.context_open);
    }
    ASSERT_TRUE(testing::wait_until([&] { return peer.received().size() == 2; }));  // the cancel

    // The old socket has not been dropped by the script, yet it must be replaced, because a binary
    // frame does not say which reply it belongs to.
    EXPECT_EQ(cartesia_ws_keepalive(**link), std::nullopt);
    // Left set, the flag would end the second reply before its sentence was sent.
    interrupt.store(false);
    Channel<std::string> texts;
    Channel<std::vector<float>> blocks;
    texts.try_send("Segunda.");
    texts.close();
    const auto end = speak_on_link(**link, texts, blocks, interrupt, settings);
    EXPECT_EQ(end.kind, CloudLoopEnd::Kind::Done) << end.error;
    std::vector<float> heard;
    std::vector<float> block;
    while (blocks.receive_for(0ms, block) == Received::Item)
        heard.insert(heard.end(), block.begin(), block.end());
    // Neither late block of 7.0 came through.
    EXPECT_EQ(heard, std::vector<float>{0.5f});
    EXPECT_EQ(peer.connections(), 2u);
    close_cloud_voice(**link);
}

TEST_F(CloudKeepalive, AReconnectThatCannotBeMadeAnswersItsError) {
    FakeCloudProxy proxy;
    const auto env = proxy.env();
    // The first reply opens the link; the 401 meets the token request made for the reconnect.
    proxy.token_replies({testing::Reply{200, R"({"token":"t"})"}, testing::Reply{401, "{}"}});
    FakeWsServer peer({{Kind::Close}});
    ScopedEnv base("CARTESIA_WS_BASE_URL", peer.base_url());
    auto link = open_cloud_voice(cloud, true, std::nullopt, "access");
    ASSERT_TRUE(link) << link.error().text();
    // Reads until the close has been seen, so that the keep-alive finds a dead socket.
    EXPECT_FALSE((*link)->socket->read(5s));
    // A 401 is answered with the fixed sign-in text, not with the body of the proxy's reply.
    EXPECT_EQ(cartesia_ws_keepalive(**link), std::string(cloud::kAuthRequiredText));

    // With the static key no token is bought; a refused connection is the answer.
    auto with_key = open_cloud_voice(cloud, false, std::string("static"), std::nullopt);
    ASSERT_TRUE(with_key) << with_key.error().text();
    EXPECT_NE(peer.target().find("api_key=static"), std::string::npos);
    EXPECT_FALSE((*with_key)->socket->read(5s));
    // Changed only after the link was opened: the reconnect reads the address again, and this one
    // is expected to refuse.
    ScopedEnv gone("CARTESIA_WS_BASE_URL", "ws://127.0.0.1:1");
    const auto refused = cartesia_ws_keepalive(**with_key);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("Cartesia WS connect: ")) << *refused;
    // Still the two requests from the first half, so the static key's link asked for none.
    EXPECT_EQ(proxy.token_count(), 2u);
}

}  // namespace
}  // namespace vellumora::voice
