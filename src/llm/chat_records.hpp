#pragma once
// The records every conversation with a language model passes through: the messages and tool
// calls sent, the OpenAI-compatible reply and stream chunks, the Anthropic reply, a provider's
// model list, and the front end's chat message. Readers are strict (core/record_reader.hpp):
// each takes the whole body and fails with the reader's text and position; unknown keys are
// skipped.
//
// Pure; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/frame.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vellumora {
class JsonIn;
}

namespace vellumora::llm {

struct ToolFunction {
    std::string name;
    std::string arguments;  // the JSON of the arguments, as text
};

struct ToolCallEntry {
    std::string id;
    std::string type = "function";
    ToolFunction function;
};

// One message of a request.
struct WireMessage {
    std::string role;  // "system", "user", "assistant" or "tool"; not checked
    std::optional<std::string> content;
    std::optional<std::vector<ToolCallEntry>> tool_calls;
    std::optional<std::string> tool_call_id;
    // The agent's token estimate of this message, kept with it once made so that a long
    // conversation is not read again every round; none until then. Not sent. Code that changes
    // `content` of a message that has one sets it anew or clears it.
    std::optional<std::size_t> token_estimate{};
};

// One message as the front end sends it.
struct ChatMessage {
    std::string role;
    std::string content;
};

// The same order; each with its content present (also when empty) and no tool fields.
[[nodiscard]] std::vector<WireMessage> chat_messages_from_pairs(std::vector<ChatMessage> messages);

// {"id", "type", "function": {"name", "arguments"}} and a message with "role" and the present
// fields only, as JSON values (keys sorted when written).
[[nodiscard]] Json tool_call_json(const ToolCallEntry& call);
[[nodiscard]] Json wire_message_json(const WireMessage& message);

struct RespMessage {
    std::optional<std::string> content;
    std::optional<std::vector<ToolCallEntry>> tool_calls;
};

struct RespChoice {
    RespMessage message;
    std::optional<std::string> finish_reason;
};

struct RespEnvelope {
    std::vector<RespChoice> choices;
};

[[nodiscard]] Result<RespEnvelope> parse_chat_completion(std::string_view body);

struct ModelEntry {
    std::string id;
    std::optional<std::string> display_name;
};

[[nodiscard]] Result<std::vector<ModelEntry>> parse_models_list(std::string_view body);

struct ToolFunctionDelta {
    std::optional<std::string> name;
    std::optional<std::string> arguments;
};

struct ToolCallDelta {
    std::uint64_t index = 0;
    std::optional<std::string> id;
    std::optional<ToolFunctionDelta> function;
};

struct StreamDelta {
    std::optional<std::string> content;
    std::optional<std::vector<ToolCallDelta>> tool_calls;
};

struct StreamChoice {
    StreamDelta delta;
    std::optional<std::string> finish_reason;
};

struct StreamChunk {
    std::vector<StreamChoice> choices;
};

// The text after "data:" of one event line.
[[nodiscard]] Result<StreamChunk> parse_stream_chunk(std::string_view payload);

// A non-streamed Anthropic "/messages" reply: the content blocks as they came.
struct MessagesResponse {
    std::vector<Json> content;
    std::optional<std::string> stop_reason;
};

[[nodiscard]] Result<MessagesResponse> parse_messages_response(std::string_view body);

// Reads a ChatMessage (object or two-element array) from a value.
[[nodiscard]] Result<void> read_chat_message(const JsonIn& in, ChatMessage& out);

}  // namespace vellumora::llm

namespace vellumora {

// The "messages" argument's elements.
template <>
struct ArgReader<llm::ChatMessage> {
    static std::expected<llm::ChatMessage, std::string> read(const Json& v);
};

}  // namespace vellumora
