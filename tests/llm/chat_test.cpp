// The non-streamed chat call against a scripted provider: what is sent to each protocol, the
// replies it reads, and which failures it repeats after which waits.

#include <gtest/gtest.h>

#include "fakes/fake_llm_provider.hpp"
#include "fixture.hpp"
#include "llm/chat.hpp"

namespace vellumora::testing {
namespace {

using namespace std::chrono_literals;
using llm::ActiveProvider;
using llm::ProviderKind;
using nlohmann::json;

// The tests script a fake HTTP provider, make blocking chat calls through small helpers, and check
// the reply or the exact error text together with the number of requests that arrived. The count
// matters as much as the text, since it tells whether a failure was repeated. When a script runs
// out, its last reply is served again, so one queued error can answer several attempts. Cases that
// need an untouched count or script use a provider of their own.
class ChatCall : public LlmTest {
  protected:
    // The added slash means that calls made this way also show that a base URL may end in one.
    // Pass std::nullopt as the key to test a provider without one.
    ActiveProvider at_fake(ProviderKind kind, std::string model, std::optional<std::string> key = "sk-test-key") {
        return ActiveProvider{fake.base_url() + "/", std::move(model), std::move(key), kind};
    }
    Result<llm::CompletionReply> chat(const ActiveProvider& p, llm::ChatRequestOptions o = {}) {
        // A limit left at 0 becomes 64, so a test sets just the options it is about.
        if (o.max_tokens == 0) o.max_tokens = 64;
        return llm::chat_completion(p, llm::chat_messages_from_pairs({{"system", "S"}, {"user", "hi"}}), o);
    }
    FakeLlmProvider fake;
};

TEST_F(ChatCall, ServerErrorsAreRepeatedAfterTheirWaits) {
    fake.on_chat({FakeLlmProvider::error(500, "busy"), FakeLlmProvider::error(500, "busy"),
                  FakeLlmProvider::chat_answer("Hello")});
    auto r = chat(at_fake(ProviderKind::OpenRouter, "vendor/model"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->content, "Hello");
    EXPECT_EQ(fake.chat_requests().size(), 3u);
    EXPECT_EQ(waits(), (std::vector<std::chrono::milliseconds>{700ms, 1400ms}));

    FakeLlmProvider down;
    // One queued error answers three attempts: the first and two repeats. The error text quotes
    // the last body with its outer spaces trimmed.
    down.on_chat({FakeLlmProvider::error(500, " still busy ")});
    auto failed = llm::chat_completion(
        ActiveProvider{down.base_url(), "vendor/model", "k", ProviderKind::OpenRouter},
        llm::chat_messages_from_pairs({{"user", "hi"}}), llm::ChatRequestOptions{.max_tokens = 5});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "OpenRouter server error 500: still busy");
    EXPECT_EQ(down.chat_requests().size(), 3u);
}

TEST_F(ChatCall, ALongRetryAfterIsNotWaitedFor) {
    // The provider asks for 30 seconds. The call gives up at once and passes the figure on to the
    // user; the second reply is queued to show that it is not fetched.
    fake.on_chat({FakeLlmProvider::error(429, "slow down", "30"), FakeLlmProvider::chat_answer("late")});
    auto r = chat(at_fake(ProviderKind::OpenAi, "gpt-4.1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "OpenAI rate-limited \u2014 try again in about 30s.");
    EXPECT_EQ(fake.chat_requests().size(), 1u);
    EXPECT_TRUE(waits().empty());
}

TEST_F(ChatCall, SendsTheOpenAiCompatibleRequest) {
    fake.on_chat({FakeLlmProvider::chat_answer("ok")});
    llm::ChatRequestOptions o;
    o.max_tokens = 512;
    o.temperature = 0.7f;
    o.json_mode = true;
    ASSERT_TRUE(chat(at_fake(ProviderKind::OpenAi, "gpt-4.1"), o));
    auto sent = fake.chat_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.header("authorization"), "Bearer sk-test-key");
    EXPECT_EQ(sent[0].raw.header("content-type"), "application/json");
    // The whole body is compared as text, which works because the JSON library writes object keys
    // in sorted order. The temperature is the float 0.7 widened to a double, hence its long form.
    // There is no stream key in a call of this kind.
    EXPECT_EQ(sent[0].raw.body,
              R"({"max_tokens":512,"messages":[{"content":"S","role":"system"},{"content":"hi","role":"user"}],)"
              R"("model":"gpt-4.1","response_format":{"type":"json_object"},"temperature":0.699999988079071})");

    // The local kind: no key header, the model "local" whatever file it serves.
    ASSERT_TRUE(chat(ActiveProvider{fake.base_url(), "/models/q.gguf", std::nullopt, ProviderKind::Local}, o));
    sent = fake.chat_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].raw.header("authorization"), "");
    EXPECT_EQ(sent[1].body["model"], "local");
}

TEST_F(ChatCall, ReadsTheFirstChoiceAndRefusesUnusableReplies) {
    // The first choice has neither content nor a finish reason, the second has both. Nothing may
    // leak from the second: content stays empty and the finish reason falls back to stop.
    fake.on_chat({Reply{
        .body = R"({"choices":[{"message":{"tool_calls":[{"id":"c","type":"function","function":{"name":"f","arguments":"{}"}}]}},)"
                R"({"message":{"content":"second"},"finish_reason":"length"}]})"}});
    auto r = chat(at_fake(ProviderKind::Grok, "grok-4.3"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(r->content);
    ASSERT_EQ(r->tool_calls.size(), 1u);
    EXPECT_EQ(r->tool_calls[0].function.name, "f");
    EXPECT_EQ(r->finish_reason, "stop");

    // Each body comes with status 200 and still fails, with a text that tells an empty list of
    // choices from a missing one and from a body that is not JSON.
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {R"({"choices":[]})", "OpenRouter returned a reply with no choices."},
        {"{}", "OpenRouter reply could not be read: missing field `choices` at line 1 column 2"},
        {"<html>", "OpenRouter reply could not be read: expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        FakeLlmProvider bad;
        bad.on_chat({Reply{.body = c.body}});
        auto e = llm::chat_completion(ActiveProvider{bad.base_url(), "m", "k", ProviderKind::OpenRouter},
                                      {}, llm::ChatRequestOptions{.max_tokens = 1});
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().text(), c.error);
        // A reply that arrived but cannot be used is final, unlike a server error.
        EXPECT_EQ(bad.chat_requests().size(), 1u) << "not repeated";
    }
}

TEST_F(ChatCall, AnthropicRequestsAndReplies) {
    // The text blocks around the thinking block join to Hello, and the thinking itself is dropped.
    // The tool input is written out again as JSON text, which sorts its keys: b, a becomes a, b.
    fake.on_messages({FakeLlmProvider::anthropic_answer(
        json::parse(R"([{"type":"text","text":"Hel"},{"type":"thinking","thinking":"x"},{"type":"text","text":"lo"},)"
                    R"({"type":"tool_use","id":"t1","name":"look","input":{"b":2,"a":[1]}}])"),
        "tool_use")});
    auto r = chat(at_fake(ProviderKind::Anthropic, "claude-opus-5"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->content, "Hello");
    ASSERT_EQ(r->tool_calls.size(), 1u);
    EXPECT_EQ(r->tool_calls[0].id, "t1");
    EXPECT_EQ(r->tool_calls[0].function.arguments, R"({"a":[1],"b":2})");
    EXPECT_EQ(r->finish_reason, "tool_calls");
    auto sent = fake.requests("/v1/messages");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].raw.header("x-api-key"), "sk-test-key");
    EXPECT_EQ(sent[0].raw.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(sent[0].raw.header("authorization"), "");
    // The system message leaves the message list and travels in a field of its own.
    EXPECT_EQ(sent[0].body["system"], "S");

    // The parser is called directly for the edge cases: no text block gives no content rather than
    // an empty string, an unmapped stop reason passes through as it is, a missing one becomes
    // stop, and a tool without input gets an empty object.
    auto no_text = llm::parse_content_blocks(R"({"content":[],"stop_reason":"end_turn"})");
    ASSERT_TRUE(no_text);
    EXPECT_FALSE(no_text->content);
    EXPECT_EQ(no_text->finish_reason, "end_turn");
    EXPECT_EQ(llm::parse_content_blocks(R"({"content":[]})")->finish_reason, "stop");
    EXPECT_EQ(llm::parse_content_blocks(R"({"content":[{"type":"tool_use"}]})")->tool_calls[0].function.arguments,
              "{}");

    FakeLlmProvider garbled;
    garbled.on_messages({Reply{.body = "not json"}});
    auto e = chat(ActiveProvider{garbled.base_url(), "claude-opus-5", "k", ProviderKind::Anthropic});
    ASSERT_FALSE(e);
    // This protocol's parse error does not name the provider, unlike the OpenAI-compatible one.
    EXPECT_EQ(e.error().text(), "Parse error: expected ident at line 1 column 2");
    EXPECT_EQ(garbled.requests("/v1/messages").size(), 1u);

    // The call fails before it sends anything, so the fixture's provider still counts the one
    // request from above.
    auto keyless = chat(at_fake(ProviderKind::Anthropic, "claude-opus-5", std::nullopt));
    ASSERT_FALSE(keyless);
    EXPECT_EQ(keyless.error().text(), "No API key set for Anthropic. Add it in Settings \u2192 AI Providers.");
    EXPECT_EQ(fake.requests("/v1/messages").size(), 1u);
}

TEST_F(ChatCall, TransportFailures) {
    // Nothing listens on a port that was just free.
    std::string closed;
    {
        // The server lives just for this block. It takes a free port, hands over its address and
        // closes, which leaves an address that refuses connections.
        FakeHttpServer gone;
        closed = gone.base_url();
    }
    auto local = chat(ActiveProvider{closed + "/v1", "local", std::nullopt, ProviderKind::Local});
    ASSERT_FALSE(local);
    EXPECT_TRUE(local.error().text().starts_with(
        "Local model is not running \u2014 start it from Settings \u2192 AI Providers. ("))
        << local.error().text();
    // A local server that is not running is reported at once, without a pause. This must be
    // checked before the cloud call, which adds its own waits to the same record.
    EXPECT_TRUE(waits().empty());

    auto cloud = chat(ActiveProvider{closed + "/v1", "gpt-4.1", "k", ProviderKind::OpenAi});
    ASSERT_FALSE(cloud);
    EXPECT_TRUE(cloud.error().text().starts_with("OpenAI request failed: ")) << cloud.error().text();
    // Two waits mean three attempts: a refused connection to a cloud provider is repeated like a
    // server error.
    EXPECT_EQ(waits().size(), 2u);

    // An attempt's own time limit ends a slow answer, and that is repeated like any transport
    // failure.
    fake.on_chat({Reply{.body = "{}", .delay = 5s}, FakeLlmProvider::chat_answer("ok")});
    llm::ChatRequestOptions o;
    o.timeout_secs = 1;
    auto slow = chat(at_fake(ProviderKind::OpenAi, "gpt-4.1"), o);
    ASSERT_TRUE(slow) << slow.error().text();
    EXPECT_EQ(slow->content, "ok");
}

TEST_F(ChatCall, KeysNeverReachErrorTexts) {
    // The provider echoes the key that at_fake sends by default. The error still quotes the body,
    // but with the key replaced by three asterisks.
    fake.on_chat({FakeLlmProvider::error(400, R"({"error":"key sk-test-key is not valid"})")});
    auto r = chat(at_fake(ProviderKind::OpenAi, "gpt-4.1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), R"(OpenAI error 400: {"error":"key *** is not valid"})");
}

}  // namespace
}  // namespace vellumora::testing
