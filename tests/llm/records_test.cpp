// The JSON forms of the provider records: what the readers of replies, chunks, settings and
// arguments accept and how they fail, and the exact text the writers produce.

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "core/record_reader.hpp"
#include "llm/chat_records.hpp"
#include "llm/image_provider.hpp"
#include "llm/llm.hpp"
#include "llm/local_catalog.hpp"
#include "llm/model_download.hpp"
#include "llm/provider_commands.hpp"

namespace vellumora::llm {
namespace {

template <class T>
std::string written(const T& value) {
    JsonWriter w;
    w.value(value);
    return *std::move(w).finish();
}

TEST(ChatRecords, ReplyReaderAcceptsOptionalAndUnknownParts) {
    auto r = parse_chat_completion(
        R"({"id":"x","choices":[{"message":{"content":null,"role":"assistant","extra":{"a":[1]}},"finish_reason":null},)"
        R"({"message":{"tool_calls":[]}},{"message":{"tool_calls":null,"content":"hi"},"finish_reason":"length"}]})");
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->choices.size(), 3u);
    EXPECT_FALSE(r->choices[0].message.content);
    EXPECT_FALSE(r->choices[0].message.tool_calls);
    EXPECT_FALSE(r->choices[0].finish_reason);
    ASSERT_TRUE(r->choices[1].message.tool_calls);
    EXPECT_TRUE(r->choices[1].message.tool_calls->empty());
    EXPECT_EQ(r->choices[2].message.content, "hi");
    EXPECT_EQ(r->choices[2].finish_reason, "length");
    auto empty = parse_chat_completion(R"({"choices":[]})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->choices.empty());
}

TEST(ChatRecords, ReadersFailWithTheirTextAndPosition) {
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"{}", "missing field `choices` at line 1 column 2"},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"1","type":"function","function":{"name":"f","arguments":{}}}]}}]})",
         "invalid type: map, expected a string at line 1 column 101"},
        {R"({"choices":[{"message":{"tool_calls":[{"id":"1","function":{"name":"f","arguments":"{}"}}]}}]})",
         "missing field `type` at line 1 column 89"},
        {R"({"choices":[{"message":{"content":[{"type":"text"}]}}]})",
         "invalid type: sequence, expected a string at line 1 column 34"},
        {R"({"choices":[]} {"choices":[]})", "trailing characters at line 1 column 16"},
        {R"(5)", "invalid type: integer `5`, expected struct RespEnvelope at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto r = parse_chat_completion(c.body);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().text(), c.error) << c.body;
    }
}

TEST(ChatRecords, ModelListsAndStreamChunks) {
    auto list = parse_models_list(R"({"object":"list","data":[{"id":"a","display_name":null},["local"],{"id":"b","display_name":"B"}]})");
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_FALSE((*list)[0].display_name);
    EXPECT_EQ((*list)[1].id, "local");
    EXPECT_EQ((*list)[2].display_name, "B");

    auto chunk = parse_stream_chunk(
        R"({"choices":[{"delta":{"content":"","tool_calls":[{"index":0,"id":"c","function":{"name":"f","arguments":""}}]},"finish_reason":null},[{"content":"x"}]]})");
    ASSERT_TRUE(chunk) << chunk.error().text();
    ASSERT_EQ(chunk->choices.size(), 2u);
    EXPECT_EQ(chunk->choices[0].delta.content, "");
    EXPECT_EQ((*chunk->choices[0].delta.tool_calls)[0].index, 0u);
    EXPECT_EQ(chunk->choices[1].delta.content, "x");
    EXPECT_FALSE(chunk->choices[1].finish_reason);

    for (const std::string bad : {R"({"choices":[{"delta":{"tool_calls":[{"id":"x"}]}}]})",
                                  R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})",
                                  R"({"choices":[{"delta":{"tool_calls":[{"index":0.0}]}}]})",
                                  R"({"choice":[]})", R"({"choices":[{"delta":{"tool_calls":[[0,"id"]]}}]})"}) {
        EXPECT_FALSE(parse_stream_chunk(bad)) << bad;
    }
    EXPECT_EQ(parse_stream_chunk(R"({"choices":[{"delta":{"tool_calls":[{"index":-1}]}}]})").error().text(),
              "invalid value: integer `-1`, expected u64 at line 1 column 47");
}

TEST(ChatRecords, AnthropicReplyReader) {
    auto ok = parse_messages_response(R"({"id":"m","content":[{"type":"thinking"}],"stop_reason":null,"usage":{}})");
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->content.size(), 1u);
    EXPECT_FALSE(ok->stop_reason);
    EXPECT_EQ(parse_messages_response("{}").error().text(), "missing field `content` at line 1 column 2");
    EXPECT_EQ(parse_messages_response(R"({"content":null})").error().text(),
              "invalid type: null, expected a sequence at line 1 column 15");
    EXPECT_EQ(parse_messages_response(R"([[]])").error().text(),
              "invalid length 1, expected struct MessagesResponse with 2 elements at line 1 column 4");
}

TEST(ChatRecords, ChatMessageArgumentForms) {
    const struct {
        Json value;
        std::optional<std::string> error;
    } cases[] = {
        {Json::parse(R"({"role":"user","content":"hi","extra":1})"), std::nullopt},
        {Json::parse(R"(["user","hi"])"), std::nullopt},
        {Json::parse(R"(["user"])"), "invalid length 1, expected struct ChatMessage with 2 elements"},
        {Json::parse(R"(["user","hi","x"])"), "invalid length 3, expected fewer elements in array"},
        {Json::parse(R"({"role":"user","content":null})"), "invalid type: null, expected a string"},
        {Json::parse(R"({"content":"x"})"), "missing field `role`"},
    };
    for (const auto& c : cases) {
        auto r = ArgReader<ChatMessage>::read(c.value);
        if (c.error) {
            ASSERT_FALSE(r) << c.value.dump();
            EXPECT_EQ(r.error(), *c.error);
        } else {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->content, "hi");
        }
    }
}

TEST(ChatRecords, WrittenMessagesListOnlyPresentFieldsInKeyOrder) {
    WireMessage assistant{"assistant", std::nullopt,
                          std::vector<ToolCallEntry>{{"c1", "function", {"look", R"({"q":1})"}}},
                          std::nullopt};
    EXPECT_EQ(*dump_compact(wire_message_json(assistant)),
              R"({"role":"assistant","tool_calls":[{"function":{"arguments":"{\"q\":1}","name":"look"},"id":"c1","type":"function"}]})");
    WireMessage tool{"tool", "result", std::nullopt, "c1"};
    EXPECT_EQ(*dump_compact(wire_message_json(tool)),
              R"({"content":"result","role":"tool","tool_call_id":"c1"})");
    auto pairs = chat_messages_from_pairs({{"user", ""}});
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].content, "");
}

TEST(SettingsRecords, ImageSettingsFromFileAndFromArguments) {
    const struct {
        std::string text;
        std::optional<ImageSettings> value;
        std::string error;
    } file_cases[] = {
        {"{}", ImageSettings{}, ""},
        {R"({"backend":"gemini"})", ImageSettings{ImageBackend::Gemini, "", "medium", ImageStyle::Illustration}, ""},
        {R"({"quality":"ultra","style":{"photo":null}})",
         ImageSettings{ImageBackend::OpenAi, "", "ultra", ImageStyle::Photo}, ""},
        {R"({"style":"Photo"})", std::nullopt,
         "unknown variant `Photo`, expected one of `illustration`, `photo`, `line_drawing` at line 1 column 16"},
        {R"({"backend":"azure"})", std::nullopt,
         "unknown variant `azure`, expected `openai` or `gemini` at line 1 column 18"},
        {R"({"backend": null})", std::nullopt, "expected value at line 1 column 13"},
        {R"({"model": null})", std::nullopt, "invalid type: null, expected a string at line 1 column 14"},
        {R"({"style":{"photo":1}})", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 19"},
    };
    for (const auto& c : file_cases) {
        auto r = parse_image_settings(c.text);
        if (c.value) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, *c.value) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text(), c.error);
        }
    }
    auto arg = ArgReader<ImageSettings>::read(Json::parse(R"(["gemini"])"));
    ASSERT_TRUE(arg) << arg.error();
    EXPECT_EQ(arg->backend, ImageBackend::Gemini);
    EXPECT_EQ(arg->quality, "medium");
    EXPECT_EQ(ArgReader<ImageSettings>::read(Json::parse(R"({"backend":null})")).error(),
              "invalid type: null, expected string or map");

    EXPECT_EQ(written(ImageSettings{}),
              R"({"backend":"openai","model":"","quality":"medium","style":"illustration"})");
    EXPECT_EQ(*image_settings_text(ImageSettings{}),
              "{\n  \"backend\": \"openai\",\n  \"model\": \"\",\n  \"quality\": \"medium\",\n  \"style\": \"illustration\"\n}");
}

TEST(SettingsRecords, ResultRecordsInTheirKeyOrder) {
    EXPECT_EQ(written(ProviderStatus{"openai", std::nullopt, {true, false, false, false, true}}),
              R"({"active_provider":"openai","active_model":null,"key_status":{"openai":true,"anthropic":false,"openrouter":false,"grok":false,"gemini":true}})");
    EXPECT_EQ(written(ChatReply{"Hi", std::nullopt, "stop"}), R"({"answer":"Hi","thinking":null,"finish_reason":"stop"})");
    EXPECT_EQ(written(LlmServerStatus{true, "/m/a.gguf", "a"}),
              R"({"server_running":true,"model_path":"/m/a.gguf","model_name":"a"})");
    EXPECT_EQ(written(ProModeConfig{0.6f, 1024, 0.6f - 0.2f, 2048}),
              R"({"coach_temperature":0.6,"coach_max_tokens":1024,"convert_temperature":0.40000004,"convert_max_tokens":2048})");
    EXPECT_EQ(written(ModelDownloadProgress{"tiny.en", 52'428'800, 104'857'600}),
              R"({"id":"tiny.en","downloaded_mb":50.0,"total_mb":100.0,"percent":50,"stage":"downloading"})");
    EXPECT_EQ(written(ModelDownloadProgress{"x", 5, 0}),
              R"({"id":"x","downloaded_mb":4.76837158203125e-6,"total_mb":0.0,"percent":0,"stage":"downloading"})");
    // Bytes done times 100 past 64 bits gives 0.
    EXPECT_NE(written(ModelDownloadProgress{"x", UINT64_MAX / 50, UINT64_MAX}).find("\"percent\":0,"),
              std::string::npos);
}

TEST(SettingsRecords, EngineArgument) {
    EXPECT_EQ(*ArgReader<Engine>::read(Json("tts")), Engine::Tts);
    EXPECT_EQ(*ArgReader<Engine>::read(Json::parse(R"({"embed":null})")), Engine::Embed);
    EXPECT_EQ(ArgReader<Engine>::read(Json("TTS")).error(),
              "unknown variant `TTS`, expected one of `whisper`, `llm`, `tts`, `embed`");
    EXPECT_EQ(ArgReader<Engine>::read(Json(3)).error(), "invalid type: integer `3`, expected string or map");
}

}  // namespace
}  // namespace vellumora::llm
