// The request bodies of both protocols: which keys each model and kind gets, the floats as they
// are sent, the Anthropic conversion of system texts, tool calls and tools.

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "llm/chat_request.hpp"

namespace vellumora::llm {
namespace {

// Fills the aggregate in the order base URL, model, key, kind. The key is set whatever the kind,
// so tests that need a provider without one spell out ActiveProvider themselves. The trailing
// slash of the URL plays no part in the bodies; joining addresses is checked separately below.
ActiveProvider provider(ProviderKind kind, std::string model) {
    return ActiveProvider{"https://x/v1/", std::move(model), "sk", kind};
}

// Dereferences the written text without checking it, so it is only for bodies that are known to
// write. A body holding invalid UTF-8 has no text, and the cache test below therefore calls
// dump_compact itself and looks at has_value() first.
std::string text_of(const Json& body) { return *dump_compact(body); }

// Whole texts are compared for the first two bodies, so an extra key, a missing key or a changed
// float digit fails the test, not just a wrong value.
TEST(RequestBodies, OpenAiCompatibleKeysByModelAndKind) {
    ChatRequestOptions o;
    o.max_tokens = 512;
    // The options hold floats and the body writes them widened to double. 0.7f is not exactly 0.7,
    // so it goes out as 0.699999988079071, while 0.5f is exact in binary and stays 0.5.
    o.temperature = 0.7f;
    o.top_p = 0.9f;
    o.presence_penalty = 0.5f;
    o.repeat_penalty = 1.1f;
    const std::vector<WireMessage> messages = chat_messages_from_pairs({{"user", "hi"}});

    // The local kind sends the model as "local" instead of the file path, and it is the kind here
    // that gets repeat_penalty. With streaming off there is no "stream" key at all, rather than a
    // false one.
    EXPECT_EQ(text_of(openai_compat_body(ActiveProvider{"u", "/m/Qwen.gguf", std::nullopt, ProviderKind::Local},
                                         messages, o, false)),
              R"({"max_tokens":512,"messages":[{"content":"hi","role":"user"}],"model":"local",)"
              R"("presence_penalty":0.5,"repeat_penalty":1.100000023841858,"temperature":0.699999988079071,)"
              R"("top_p":0.8999999761581421})");
    // The same options give a reasoning model a different set of keys: the limit moves to
    // max_completion_tokens, and temperature, top_p and the penalties are left out although all of
    // them are set in the options.
    EXPECT_EQ(text_of(openai_compat_body(provider(ProviderKind::OpenAi, "gpt-5"), messages, o, true)),
              R"({"max_completion_tokens":512,"messages":[{"content":"hi","role":"user"}],"model":"gpt-5",)"
              R"("reasoning_effort":"minimal","stream":true})");

    // An effort marks a model treated as a reasoning model; nullopt marks an ordinary one. The
    // near misses matter: " o1-mini" is still recognised behind its leading space, "omni" is not
    // taken for an o-series model just because it starts with "o", and gpt-5.6-terra gets "none"
    // where gpt-5.4 gets "minimal".
    const struct {
        std::string model;
        std::optional<std::string> effort;
    } models[] = {{"gpt-5.6-terra", "none"}, {"gpt-5.4", "minimal"}, {"o3", "low"}, {" o1-mini", "low"},
                  {"gpt-4.1", std::nullopt}, {"omni", std::nullopt}};
    for (const auto& m : models) {
        const Json body = openai_compat_body(provider(ProviderKind::OpenAi, m.model), messages, o, false);
        if (m.effort) {
            EXPECT_EQ(body["reasoning_effort"], *m.effort) << m.model;
            EXPECT_FALSE(body.contains("temperature")) << m.model;
            EXPECT_FALSE(body.contains("top_p")) << m.model;
        } else {
            EXPECT_EQ(body["max_tokens"], 512) << m.model;
            EXPECT_TRUE(body.contains("temperature")) << m.model;
        }
        // Checked for both groups: the options set a repeat penalty of 1.1, but a provider of the
        // OpenAi kind must not be sent that key.
        EXPECT_FALSE(body.contains("repeat_penalty")) << m.model;
    }
}

TEST(RequestBodies, ToolsJsonModeAndNonFiniteFloats) {
    ChatRequestOptions o;
    o.max_tokens = 10;
    // JSON has no number for NaN. The key stays in the body and its value is null already in the
    // tree, before any text is written, which is why the check below asks the value and not the
    // dumped string.
    o.temperature = std::numeric_limits<float>::quiet_NaN();
    o.tool_choice = "required";
    Json body = openai_compat_body(provider(ProviderKind::Grok, "grok-4.3"), {}, o, false);
    EXPECT_TRUE(body["temperature"].is_null());
    EXPECT_FALSE(body.contains("tool_choice"));  // no tools, nothing about tools

    o.tools = Json::parse(R"([{"type":"function","function":{"name":"f"}}])");
    // With tools present and no choice given, the body falls back to "auto". The "required" from
    // above has to be cleared first, or it would hide that default.
    o.tool_choice.reset();
    o.json_mode = true;
    body = openai_compat_body(provider(ProviderKind::Grok, "grok-4.3"), {}, o, false);
    EXPECT_EQ(body["tool_choice"], "auto");
    // On this protocol the tools pass through unchanged, unlike the Anthropic form tested further
    // down. JSON mode adds its response_format beside them; neither pushes the other out.
    EXPECT_EQ(body["tools"], *o.tools);
    EXPECT_EQ(body["response_format"], Json::parse(R"({"type":"json_object"})"));
}

TEST(RequestBodies, AnthropicSystemTextAndMessages) {
    ChatRequestOptions o;
    o.max_tokens = 100;
    o.temperature = 0.2f;
    o.json_mode = true;
    // Fields are role, content, tool calls and tool call id. Of the eight entries the three system
    // ones leave the list: "A" and "B" are joined by a blank line, the empty one adds nothing, and
    // the JSON instruction comes last. The other five stay in order as five messages.
    const std::vector<WireMessage> messages = {
        {"system", "A", std::nullopt, std::nullopt},
        {"system", "", std::nullopt, std::nullopt},
        {"user", "q", std::nullopt, std::nullopt},
        {"assistant", std::nullopt,
         std::vector<ToolCallEntry>{{"t1", "function", {"look", R"({"x":1})"}},
                                    {"t2", "function", {"bad", "not json"}}},
         std::nullopt},
        {"assistant", std::nullopt, std::nullopt, std::nullopt},
        {"tool", "42", std::nullopt, "t1"},
        {"system", "B", std::nullopt, std::nullopt},
        {"narrator", std::nullopt, std::nullopt, std::nullopt},
    };
    const Json body = anthropic_body(provider(ProviderKind::Anthropic, "claude-opus-5"), messages, o, true);
    EXPECT_EQ(body["system"], "A\n\nB\n\nRespond with ONLY valid JSON. No markdown fences, no prose.");
    // Arguments arrive as a string and leave as an object, with "not json" turning into {}. An
    // assistant message with neither text nor calls becomes one empty text block, a tool result
    // becomes a user message, and so does the unknown role "narrator", its missing content sent as
    // "". Neighbours with the same role are not merged: two assistant messages and then two user
    // messages follow each other here.
    EXPECT_EQ(text_of(body["messages"]),
              R"([{"content":"q","role":"user"},)"
              R"({"content":[{"id":"t1","input":{"x":1},"name":"look","type":"tool_use"},{"id":"t2","input":{},"name":"bad","type":"tool_use"}],"role":"assistant"},)"
              R"({"content":[{"text":"","type":"text"}],"role":"assistant"},)"
              R"({"content":[{"content":"42","tool_use_id":"t1","type":"tool_result"}],"role":"user"},)"
              R"({"content":"","role":"user"}])");
    // The options ask for 0.2, yet this model's body carries no temperature. The token limit keeps
    // the plain max_tokens name.
    EXPECT_FALSE(body.contains("temperature"));
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["max_tokens"], 100);

    // With no system message the instruction stands alone, without the blank line that would
    // separate it from earlier text.
    o.json_mode = true;
    EXPECT_EQ(anthropic_body(provider(ProviderKind::Anthropic, "m"), {}, o, false)["system"],
              "Respond with ONLY valid JSON. No markdown fences, no prose.");
    // With nothing to say the key is left out entirely instead of being sent as an empty string.
    o.json_mode = false;
    EXPECT_FALSE(anthropic_body(provider(ProviderKind::Anthropic, "m"), {}, o, false).contains("system"));
}

TEST(RequestBodies, AnthropicToolsAreConvertedOrDropped) {
    // Four entries go in and two come out. One has no function and one has a function without a
    // name, so both are dropped. "bare" is kept and gets an empty description and an object schema
    // with no properties.
    const Json tools = Json::parse(R"([
        {"type":"function","function":{"name":"find","description":"d","parameters":{"type":"object","properties":{"q":{}}}}},
        {"type":"function"},
        {"type":"function","function":{"description":"no name"}},
        {"type":"function","function":{"name":"bare"}}])");
    EXPECT_EQ(text_of(anthropic_tools(tools)),
              R"([{"description":"d","input_schema":{"properties":{"q":{}},"type":"object"},"name":"find"},)"
              R"({"description":"","input_schema":{"properties":{},"type":"object"},"name":"bare"}])");
    ChatRequestOptions o;
    // Tools that are not an array convert to an empty list, but since the option is set, the body
    // still has both "tools" and an "auto" choice in this protocol's object form.
    o.tools = Json::object();
    const Json body = anthropic_body(provider(ProviderKind::Anthropic, "m"), {}, o, false);
    EXPECT_EQ(body["tools"], Json::array());
    EXPECT_EQ(body["tool_choice"], Json::parse(R"({"type":"auto"})"));
}

TEST(RequestBodies, AddressesAndKeyHeader) {
    // All trailing slashes of the base go before the path is added, so the three here leave a
    // single one at the join.
    EXPECT_EQ(request_url("https://x/v1///", "/chat/completions"), "https://x/v1/chat/completions");
    EXPECT_EQ(bearer_header_line(provider(ProviderKind::OpenAi, "m")), "Authorization: Bearer sk");
    // Without a key there is no header line at all, not one with an empty token.
    EXPECT_FALSE(bearer_header_line(ActiveProvider{"u", "m", std::nullopt, ProviderKind::Local}));
}

// A conversation sent round after round through one cache of message texts: every body is
// byte for byte the body written whole, as the conversation grows, as an old tool result is
// replaced by a shorter note, as the system text changes and as it shrinks; a message that does
// not write fails the body with the same text and is not kept.
TEST(RequestBodies, CachedMessageTextsWriteTheSameBody) {
    ChatRequestOptions o;
    o.max_tokens = 900;
    o.temperature = 0.2f;
    o.tools = Json::array({Json{{"type", "function"}, {"function", Json{{"name", "read"}}}}});
    o.tool_choice = "auto";
    MessageTextCache cache;
    // Copied before the pointer is set, so the plain options never see the cache and keep giving
    // the uncached body to compare with.
    ChatRequestOptions cached = o;
    cached.message_texts = &cache;
    // The three providers take turns with one cache, so a text kept while writing for one is there
    // when the next is written. Nothing about the model, the kind or streaming may therefore end
    // up in a kept message text.
    const struct {
        ActiveProvider provider;
        bool stream;
    } sends[] = {{provider(ProviderKind::OpenAi, "gpt-4o"), false},
                 {provider(ProviderKind::OpenAi, "gpt-5"), true},
                 {ActiveProvider{"u", "/m/x.gguf", std::nullopt, ProviderKind::Local}, false}};
    // Quotes, a backslash, a newline, an accented letter and a four-byte character make the
    // escaping of kept texts matter from the first step.
    std::vector<WireMessage> messages = {
        {"system", "You help. \u00e9 \"quoted\" \\ \n", std::nullopt, std::nullopt},
        {"user", "go \xF0\x9F\x98\x80 caf\xC3\xA9", std::nullopt, std::nullopt}};
    // Writes the body both ways for each provider and compares them. An ASSERT inside a lambda
    // returns from the lambda only, so a failed step skips its remaining providers while the later
    // steps of the test still run.
    auto expect_same = [&](const char* step) {
        for (const auto& send : sends) {
            const auto whole =
                dump_compact(openai_compat_body(send.provider, messages, o, send.stream));
            const auto through =
                openai_compat_body_text(send.provider, messages, cached, send.stream);
            // Success is compared before either side is dereferenced; when both fail, their error
            // texts must agree as well.
            ASSERT_EQ(whole.has_value(), through.has_value()) << step;
            if (whole) {
                ASSERT_EQ(*through, *whole) << step;
            } else {
                EXPECT_EQ(through.error().text(), whole.error().text()) << step;
            }
        }
    };
    expect_same("first");
    // Each round appends a call and its result, so round 2 adds arguments {"id":"r2"} and 3002
    // times the letter "c". Odd rounds also carry text beside the call, which covers both shapes
    // of an assistant message.
    for (int round = 0; round < 6; ++round) {
        ToolCallEntry call;
        call.id = "c" + std::to_string(round);
        call.function = {"read", R"({"id":"r)" + std::to_string(round) + R"("})"};
        messages.push_back({"assistant",
                            round % 2 ? std::optional<std::string>("looking") : std::nullopt,
                            std::vector<ToolCallEntry>{call}, std::nullopt});
        messages.push_back({"tool", std::string(3000 + round, static_cast<char>('a' + round)),
                            std::nullopt, call.id});
        expect_same("grown");
    }
    // Index 3 is the result of round 0, after the system text, the user message and the first
    // call. Its position and call id stay the same, so a cache that went by those alone would send
    // the old 3000 characters.
    messages[3].content = "[result parked as r1]";
    expect_same("compacted");
    messages[0].content = "You help. Two rounds left.";
    expect_same("system changed");
    (*messages[2].tool_calls)[0].function.arguments = "{}";
    // Only the arguments inside the call at index 2 changed; role and content are as before, so
    // comparing those two is not enough to reuse a text.
    expect_same("call changed");
    // Leaves the system text, the user message, the first call with its result, and the second
    // call without one. Texts kept for the removed messages must not reach the body.
    messages.resize(5);
    expect_same("shrunk");
    // The byte 0xFF never occurs in valid UTF-8, so writing this message fails both ways. The next
    // step repairs the same slot and must succeed, which it could not if the failure had been
    // remembered.
    messages.push_back({"user", std::string("bad \xFF byte"), std::nullopt, std::nullopt});
    expect_same("invalid");
    messages.back().content = "fixed";
    expect_same("fixed");
    messages.clear();
    expect_same("empty");
}

}  // namespace
}  // namespace vellumora::llm
