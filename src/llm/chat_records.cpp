/*
 * Turns JSON from model providers and the front end into plain records, and messages back into
 * JSON. A reader lists its keys in a table of RecordField, each bound to the member it fills, and
 * hands the table to `record`; nested objects and lists call the reader of their own type from a
 * lambda. The parse functions at the end start this chain on a whole body and give back the record
 * only if all of it was read, so a caller does not see a half-filled one.
 */
#include "llm/chat_records.hpp"

#include "core/record_reader.hpp"

namespace vellumora::llm {
namespace {

Result<void> read_tool_function(const JsonIn& in, ToolFunction& out) {
    const RecordField fields[] = {text_field("name", out.name),
                                  text_field("arguments", out.arguments)};
    return in.record("ToolFunction", fields);
}

// The table's lambda refers to `out` and is used up by `record` before this returns; the other
// readers here work the same way.
Result<void> read_tool_call(const JsonIn& in, ToolCallEntry& out) {
    const RecordField fields[] = {
        text_field("id", out.id),
        text_field("type", out.type),
        {"function", FieldRule::Required,
         [&](const JsonIn& v) { return read_tool_function(v, out.function); }},
    };
    return in.record("ToolCallEntry", fields);
}

// Makes a field for a list that may be absent. The item type T is taken from `out`, and `read_one`
// is copied into the lambda because the field outlives this call, while `out` is held by reference
// and must live until the record is read.
template <class T, class F>
RecordField optional_list_field(std::string_view key, FieldRule rule,
                                std::optional<std::vector<T>>& out, F read_one) {
    return RecordField{key, rule, [&out, read_one](const JsonIn& v) {
                           // Set before the elements are read, so [] gives a present, empty list,
                           // and a key that is left out gives none.
                           out.emplace();
                           return v.list([&](const JsonIn& e) -> Result<void> {
                               T item;
                               TRY(read_one(e, item));
                               out->push_back(std::move(item));
                               return {};
                           });
                       }};
}

// Content is optional because an answer may consist of tool calls alone.
Result<void> read_resp_message(const JsonIn& in, RespMessage& out) {
    const RecordField fields[] = {
        optional_text_field("content", out.content),
        optional_list_field("tool_calls", FieldRule::Optional, out.tool_calls, read_tool_call),
    };
    return in.record("RespMessage", fields);
}

Result<void> read_resp_choice(const JsonIn& in, RespChoice& out) {
    const RecordField fields[] = {
        {"message", FieldRule::Required,
         [&](const JsonIn& v) { return read_resp_message(v, out.message); }},
        optional_text_field("finish_reason", out.finish_reason),
    };
    return in.record("RespChoice", fields);
}

Result<void> read_model_entry(const JsonIn& in, ModelEntry& out) {
    const RecordField fields[] = {
        text_field("id", out.id),
        optional_text_field("display_name", out.display_name, FieldRule::OptionalDefaulted),
    };
    return in.record("ModelEntry", fields);
}

Result<void> read_function_delta(const JsonIn& in, ToolFunctionDelta& out) {
    const RecordField fields[] = {optional_text_field("name", out.name),
                                  optional_text_field("arguments", out.arguments)};
    return in.record("ToolFunctionDelta", fields);
}

// A fragment of a tool call. Only the index is required: the id and the name need not be repeated
// in later fragments, which may bring no more than a further part of the arguments. The stream
// handler uses the index to find the call they belong to.
Result<void> read_tool_call_delta(const JsonIn& in, ToolCallDelta& out) {
    const RecordField fields[] = {
        {"index", FieldRule::Required,
         [&](const JsonIn& v) -> Result<void> {
             out.index = TRY(v.u64());
             return {};
         }},
        optional_text_field("id", out.id),
        {"function", FieldRule::Optional,
         [&](const JsonIn& v) {
             out.function.emplace();
             return read_function_delta(v, *out.function);
         }},
    };
    return in.record("ToolCallDelta", fields);
}

Result<void> read_stream_delta(const JsonIn& in, StreamDelta& out) {
    const RecordField fields[] = {
        optional_text_field("content", out.content),
        optional_list_field("tool_calls", FieldRule::OptionalDefaulted, out.tool_calls,
                            read_tool_call_delta),
    };
    return in.record("StreamDelta", fields);
}

Result<void> read_stream_choice(const JsonIn& in, StreamChoice& out) {
    const RecordField fields[] = {
        {"delta", FieldRule::Required,
         [&](const JsonIn& v) { return read_stream_delta(v, out.delta); }},
        optional_text_field("finish_reason", out.finish_reason, FieldRule::OptionalDefaulted),
    };
    return in.record("StreamChoice", fields);
}

}  // namespace

// Takes the list by value and moves the strings out of it; pass it with std::move to save copying
// a long conversation. The two empty values are the tool calls and the tool call id.
std::vector<WireMessage> chat_messages_from_pairs(std::vector<ChatMessage> messages) {
    std::vector<WireMessage> out;
    out.reserve(messages.size());
    for (auto& m : messages) {
        out.push_back(
            WireMessage{std::move(m.role), std::move(m.content), std::nullopt, std::nullopt});
    }
    return out;
}

// The arguments stay a string inside the JSON and are not expanded into an object: {"a":1} is sent
// as "{\"a\":1}". The nested braces become an object because each inner pair starts with a string.
Json tool_call_json(const ToolCallEntry& call) {
    return Json{
        {"id", call.id},
        {"type", call.type},
        {"function", {{"name", call.function.name}, {"arguments", call.function.arguments}}}};
}

Json wire_message_json(const WireMessage& message) {
    Json j = Json::object();
    j["role"] = message.role;
    // An absent content leaves the key out and does not write null, whereas an empty string is
    // written as "". In the same way, a present but empty list of tool calls is written as [].
    if (message.content) j["content"] = *message.content;
    if (message.tool_calls) {
        Json calls = Json::array();
        for (const auto& c : *message.tool_calls) calls.push_back(tool_call_json(c));
        j["tool_calls"] = std::move(calls);
    }
    if (message.tool_call_id) j["tool_call_id"] = *message.tool_call_id;
    return j;
}

Result<RespEnvelope> parse_chat_completion(std::string_view body) {
    RespEnvelope env;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            list_field("choices", env.choices, read_resp_choice, FieldRule::Required)};
        return in.record("RespEnvelope", fields);
    }));
    return env;
}

// Gives back the entries of "data" without their envelope, in the order the provider sent them.
Result<std::vector<ModelEntry>> parse_models_list(std::string_view body) {
    std::vector<ModelEntry> data;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            list_field("data", data, read_model_entry, FieldRule::Required)};
        return in.record("ModelsList", fields);
    }));
    return data;
}

Result<StreamChunk> parse_stream_chunk(std::string_view payload) {
    StreamChunk chunk;
    TRY(read_json_text(payload, [&](const JsonIn& in) {
        const RecordField fields[] = {
            list_field("choices", chunk.choices, read_stream_choice, FieldRule::Required)};
        return in.record("StreamChunk", fields);
    }));
    return chunk;
}

// Keeps each content block as raw JSON, so a block of an unknown kind does not fail the reply;
// parse_content_blocks picks out the kinds it handles.
Result<MessagesResponse> parse_messages_response(std::string_view body) {
    MessagesResponse r;
    TRY(read_json_text(body, [&](const JsonIn& in) {
        const RecordField fields[] = {
            {"content", FieldRule::Required,
             [&](const JsonIn& v) {
                 return v.list([&](const JsonIn& e) -> Result<void> {
                     r.content.push_back(e.json());
                     return {};
                 });
             }},
            optional_text_field("stop_reason", r.stop_reason),
        };
        return in.record("MessagesResponse", fields);
    }));
    return r;
}

// The order of the fields matters for the array form: ["user", "Hi"] has the role first and the
// content second.
Result<void> read_chat_message(const JsonIn& in, ChatMessage& out) {
    const RecordField fields[] = {text_field("role", out.role), text_field("content", out.content)};
    return in.record("ChatMessage", fields);
}

}  // namespace vellumora::llm

namespace vellumora {

// Runs the same reader as for text, here on a value that is already parsed, and reduces the error
// to its message, the form in which an ArgReader reports failure.
std::expected<llm::ChatMessage, std::string> ArgReader<llm::ChatMessage>::read(const Json& v) {
    llm::ChatMessage m;
    auto r = read_json_value(v, [&](const JsonIn& in) { return llm::read_chat_message(in, m); });
    if (!r) return std::unexpected(r.error().text());
    return m;
}

}  // namespace vellumora
