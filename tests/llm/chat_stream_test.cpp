// The streamed chat call against a scripted provider: pieces as they come, tool calls from
// deltas, repeats before the first piece only, breaks, stalls, limits and cancellation.

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_llm_provider.hpp"
#include "fixture.hpp"
#include "llm/chat.hpp"
#include "support/wait.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;
using llm::ActiveProvider;
using llm::ProviderKind;
using F = FakeLlmProvider;

// Each test queues replies on a fake HTTP provider, runs one or more streamed calls against it,
// and compares three views of the result: the reply returned, the pieces the sink received, and
// the requests the provider saw. The call blocks until the stream ends, while the sink collects
// pieces under a mutex because a second thread may be reading them. A further view, waits(), tells
// which pauses came between attempts. Tests that need a fresh request count or script create a
// provider of their own beside the fixture's.
class ChatStream : public LlmTest {
  protected:
    ActiveProvider openai() { return ActiveProvider{fake.base_url(), "gpt-4.1", "sk-k", ProviderKind::OpenAi}; }
    // The default options leave repeats switched on, so a test that expects a single request
    // through this helper proves that the call itself chose not to repeat.
    Result<llm::StreamReply> stream(const ActiveProvider& p, llm::StreamCancelFlag cancel = nullptr,
                                    llm::ChatRequestOptions o = {.max_tokens = 64}) {
        return llm::chat_completion_stream(p, llm::chat_messages_from_pairs({{"user", "hi"}}), o, cancel,
                                           [this](std::string_view piece) {
                                               // The cancelling test polls got() from another
                                               // thread while pieces arrive, so both sides must
                                               // take the lock.
                                               std::scoped_lock guard(lock);
                                               pieces.emplace_back(piece);
                                           });
    }
    // Returns a copy made under the lock, so the caller can compare it while the stream goes on.
    std::vector<std::string> got() {
        std::scoped_lock guard(lock);
        return pieces;
    }
    FakeLlmProvider fake;
    std::mutex lock;
    std::vector<std::string> pieces;
};

TEST_F(ChatStream, PiecesReachTheSinkAsTheyComeAndMakeTheContent) {
    // The empty delta in the middle is not passed on: the sink sees two pieces, not three, and the
    // content is their concatenation.
    fake.on_chat({F::stream({F::delta_text("Hel"), F::delta_text(""), F::delta_text("lo"), F::delta_finish("stop")})});
    auto r = stream(openai());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(got(), (std::vector<std::string>{"Hel", "lo"}));
    EXPECT_EQ(r->content, "Hello");
    EXPECT_EQ(r->finish_reason, "stop");
    EXPECT_FALSE(r->cancelled);
    const auto sent = fake.chat_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body["stream"], true);
    EXPECT_EQ(sent[0].raw.header("authorization"), "Bearer sk-k");
}

TEST_F(ChatStream, CharactersSplitBetweenChunksArriveWhole) {
    const std::string event = "data: " + F::delta_text("caf\u00e9 \U0001F600") + "\n\n";
    // The first cut falls between the two UTF-8 bytes of the accented letter, the second after two
    // of the emoji's four bytes. Text must therefore not be decoded chunk by chunk. The sink gets
    // one piece, because pieces follow events and not network chunks.
    const auto e_at = event.find("\u00e9");
    const auto emoji_at = event.find("\U0001F600");
    fake.on_chat({F::raw_stream({event.substr(0, e_at + 1), event.substr(e_at + 1, emoji_at + 2 - e_at - 1),
                                 event.substr(emoji_at + 2), "data: [DONE]\n\n"})});
    auto r = stream(openai());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(got(), (std::vector<std::string>{"caf\u00e9 \U0001F600"}));
}

TEST_F(ChatStream, ToolCallsComeInIndexOrderWithTheirArgumentsJoined) {
    // Index 1 arrives before index 0, yet the result is sorted by index. The fragments of index 0
    // are an empty string, an opening half and a closing half, which join to one JSON object.
    // Index 2 has an id but no name and is left out, the entry without an index is ignored, and
    // the line that is not JSON does not end the stream. Two calls remain.
    fake.on_chat({F::stream({
        F::delta_tool(1, "call_b", "second", R"({"x":2})"),
        F::delta_tool(0, "call_a", "first", ""),
        F::delta_tool(0, std::nullopt, std::nullopt, R"({"q":)"),
        F::delta_tool(0, std::nullopt, std::nullopt, R"("a"})"),
        F::delta_tool(2, "nameless", std::nullopt, "{}"),
        R"({"choices":[{"delta":{"tool_calls":[{"id":"no index"}]}}]})",
        "not json",
        F::delta_finish("tool_calls"),
    })});
    auto r = stream(openai());
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->tool_calls.size(), 2u);
    EXPECT_EQ(r->tool_calls[0].id, "call_a");
    EXPECT_EQ(r->tool_calls[0].function.name, "first");
    EXPECT_EQ(r->tool_calls[0].function.arguments, R"({"q":"a"})");
    EXPECT_EQ(r->tool_calls[1].function.arguments, R"({"x":2})");
    EXPECT_EQ(r->finish_reason, "tool_calls");
    // Tool deltas are collected for the reply and do not reach the sink.
    EXPECT_TRUE(got().empty());
}

TEST_F(ChatStream, FailuresBeforeTheFirstPieceAreRepeated) {
    fake.on_chat({F::error(503, "a"), F::error(503, "b"), F::stream({F::delta_text("third")})});
    auto r = stream(openai());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(got(), (std::vector<std::string>{"third"}));
    // Two failures give two waits, the second twice the first.
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{700ms, 1400ms}));

    // A break after tool deltas but before any text is repeated too.
    FakeLlmProvider flaky;
    // The first attempt leaves a half-built call with the arguments "{" before it breaks. The
    // repeat must start from nothing, which the empty tool_calls below confirms.
    flaky.on_chat({F::stream({F::delta_tool(0, "c", "f", "{")}, 0ms, false, true),
                   F::stream({F::delta_text("again")})});
    // With a null sink the text is still gathered in the reply's content.
    auto again = llm::chat_completion_stream(ActiveProvider{flaky.base_url(), "m", "k", ProviderKind::OpenAi},
                                             {}, {.max_tokens = 1}, nullptr, nullptr);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->content, "again");
    EXPECT_TRUE(again->tool_calls.empty());
    EXPECT_EQ(flaky.chat_requests().size(), 2u);
}

TEST_F(ChatStream, ABreakAfterAPieceEndsTheCall) {
    // Once a piece has reached the sink it cannot be taken back, and a repeat would deliver the
    // text from its start again. The second scripted reply is there to show that it is not asked
    // for.
    fake.on_chat({F::stream({F::delta_text("half")}, 0ms, false, true), F::stream({F::delta_text("never")})});
    auto r = stream(openai());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("OpenAI stream error: ")) << r.error().text();
    EXPECT_EQ(got(), (std::vector<std::string>{"half"}));
    EXPECT_EQ(fake.chat_requests().size(), 1u);
}

TEST_F(ChatStream, FramingRules) {
    // "[DONE]" is skipped, a CRLF blank line ends an event, an event without its blank line at
    // the end is dropped, lines other than data lines are ignored.
    fake.on_chat({F::raw_stream({": comment\nevent: x\ndata: " + F::delta_text("a") + "\r\n\r\n",
                                 "data: [DONE]\n\n", "data:" + F::delta_text("b") + "\ndata: " + F::delta_text("c") +
                                     "\n\n",
                                 "data: " + F::delta_text("lost")})});
    auto r = stream(openai());
    ASSERT_TRUE(r) << r.error().text();
    // The letters b and c share one event: two data lines, the first without a space after its
    // colon. Each line is read as a JSON payload of its own, not joined with the other as one
    // text.
    EXPECT_EQ(r->content, "abc");
}

TEST_F(ChatStream, LimitsEndStreamsThatNeverFinish) {
    llm::set_chat_limits({.idle = 300ms});
    // Here the headers and a piece have arrived before the silence, so the error is a stream
    // error. The silent provider below sends no headers in time and gives a failed request
    // instead.
    fake.on_chat({F::stream({F::delta_text("first"), F::delta_text("late")}, 30s)});
    auto stalled = stream(openai());
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().text(), "OpenAI stream error: no data received for 300 ms");

    FakeLlmProvider silent;
    silent.on_chat({Reply{.body = "{}", .delay = 30s}});
    auto none = llm::chat_completion_stream(ActiveProvider{silent.base_url(), "m", "k", ProviderKind::OpenAi}, {},
                                            {.max_tokens = 1, .max_retries = 0}, nullptr, nullptr);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "OpenAI request failed: no data received for 300 ms");

    FakeLlmProvider huge;
    // One unfinished line of 1100 * 1024 = 1126400 bytes plus its prefix passes the limit of
    // 1048576. No blank line ends the event, so the limit has to apply while the event is still
    // being gathered.
    huge.on_chat({F::raw_stream({"data: " + std::string(1100 * 1024, 'x')})});
    auto big = llm::chat_completion_stream(ActiveProvider{huge.base_url(), "m", "k", ProviderKind::OpenAi}, {},
                                           {.max_tokens = 1, .max_retries = 0}, nullptr, nullptr);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text(), "OpenAI stream error: event exceeds 1048576 bytes");
}

TEST_F(ChatStream, AStalledProviderIsNotAskedAgain) {
    // Repeating would hold the caller for one more idle limit per repeat.
    llm::set_chat_limits({.idle = 300ms});
    // Neither case delivers a piece, so the rule about the first piece alone would allow a repeat.
    // Running out of idle time is an exception to it.
    const struct {
        const char* what;
        Reply reply;
        std::string error;
    } cases[] = {
        {"silent before its headers", Reply{.body = "{}", .delay = 30s},
         "OpenAI request failed: no data received for 300 ms"},
        {"silent after a comment",
         F::raw_stream({": warming up\n\n", "data: " + F::delta_text("late") + "\n\n"}, 30s),
         "OpenAI stream error: no data received for 300 ms"},
    };
    for (const auto& c : cases) {
        // A new provider for each case starts the request count at zero.
        FakeLlmProvider stalled;
        stalled.on_chat({c.reply});
        auto r =
            stream(ActiveProvider{stalled.base_url(), "gpt-4.1", "sk-k", ProviderKind::OpenAi});
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
        EXPECT_EQ(stalled.chat_requests().size(), 1u) << c.what;
    }
    EXPECT_TRUE(waits().empty());
}

TEST_F(ChatStream, CancellingAStalledStreamEndsItAtOnce) {
    fake.on_chat({F::stream({F::delta_text("so far"), F::delta_text("after the stall")}, 30s)});
    auto cancel = std::make_shared<AbortSignal>();
    std::thread canceller([&] {
        // Waiting for the first piece makes the outcome certain: raised earlier, the flag could
        // end the call with empty content.
        ASSERT_TRUE(wait_until([&] { return !got().empty(); }));
        cancel->raise();
    });
    const auto start = std::chrono::steady_clock::now();
    auto r = stream(openai(), cancel);
    const auto took = std::chrono::steady_clock::now() - start;
    // The join comes before the assertions, because a failing ASSERT returns from the test and
    // destroying a thread that is still joinable ends the process.
    canceller.join();
    // Cancelling is not an error: the call succeeds, marked as cancelled, with the text received
    // so far.
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->cancelled);
    EXPECT_EQ(r->content, "so far");
    EXPECT_LT(took, 10s);  // the stall lasts 30 s
}

TEST_F(ChatStream, ARaisedFlagSendsNothingAndSkipsAPendingWait) {
    auto cancel = std::make_shared<AbortSignal>();
    cancel->raise();
    fake.on_chat({F::stream({F::delta_text("x")})});
    auto before = stream(openai(), cancel);
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->cancelled);
    EXPECT_EQ(before->content, "");
    EXPECT_TRUE(fake.chat_requests().empty());

    FakeLlmProvider failing;
    failing.on_chat({F::error(503, "x")});
    auto during = std::make_shared<AbortSignal>();
    // This stands in for the wait after the 503. It raises the flag during the pause and reads it
    // back through the signal it was handed, so the test also shows that the call passes its own
    // cancel flag to the wait.
    llm::set_retry_sleep([&](std::chrono::milliseconds, const AbortSignal* signal) {
        during->raise();
        return signal != nullptr && signal->raised();
    });
    auto waited = llm::chat_completion_stream(ActiveProvider{failing.base_url(), "m", "k", ProviderKind::OpenAi},
                                              {}, {.max_tokens = 1}, during, nullptr);
    ASSERT_TRUE(waited) << waited.error().text();
    EXPECT_TRUE(waited->cancelled);
    // The flag is looked at again after the wait, so no second attempt is sent.
    EXPECT_EQ(failing.chat_requests().size(), 1u);
}

TEST_F(ChatStream, AnthropicEvents) {
    // Blocks are matched by index, not by arrival: the text of block 0 comes after the start of
    // block 1. The two inputs for block 2 join to {"q":1}, while block 1 gets no input and ends up
    // with an empty object. The error event in between does not stop the reading.
    fake.on_messages({F::stream({F::anthropic_tool_start(1, "t1", "look"), F::anthropic_text(0, "Hi"),
                                 F::anthropic_tool_start(2, "t2", "find"), F::anthropic_tool_input(2, R"({"q")"),
                                 F::anthropic_tool_input(2, R"(:1})"), R"({"type":"error","error":{}})",
                                 F::anthropic_stop("tool_use")},
                                0ms, false)});
    auto r = stream(ActiveProvider{fake.base_url(), "claude-opus-5", "sk-a", ProviderKind::Anthropic});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->content, "Hi");
    ASSERT_EQ(r->tool_calls.size(), 2u);
    EXPECT_EQ(r->tool_calls[0].function.arguments, "{}");
    EXPECT_EQ(r->tool_calls[1].function.arguments, R"({"q":1})");
    // The provider's tool_use is translated, so callers see the same finish reason as with the
    // OpenAI protocol.
    EXPECT_EQ(r->finish_reason, "tool_calls");
    const auto sent = fake.requests("/v1/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.header("x-api-key"), "sk-a");
    EXPECT_EQ(sent[0].body["stream"], true);

    // The missing key is noticed before anything is sent, so the request count stays at 1.
    auto keyless = stream(ActiveProvider{fake.base_url(), "claude-opus-5", std::nullopt, ProviderKind::Anthropic});
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().text(), "No API key set for Anthropic. Add it in Settings \u2192 AI Providers.");
    EXPECT_EQ(fake.requests("/v1/messages").size(), 1u);
}

}  // namespace
}  // namespace vellumora::testing
