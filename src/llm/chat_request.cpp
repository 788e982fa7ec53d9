/*
 * Turns a conversation and its options into the request body of either chat protocol, and builds
 * the address and the bearer header line. The OpenAI-compatible body is made either as a JSON
 * value or as text; the text path takes the written messages from a MessageTextCache and splices
 * them into a body built without messages, and must give the same bytes as writing the value
 * whole. The Anthropic body instead maps each role, moves system text to the top level and
 * reshapes tools and tool calls. Only the cache keeps anything between calls.
 */
#include "llm/chat_request.hpp"

#include <algorithm>
#include <cmath>

#include "core/text.hpp"

namespace vellumora::llm {
namespace {

bool present_text(const std::optional<std::string>& s) { return s && !s->empty(); }

// Text goes first, then one tool_use block per call in the order of the calls. The arguments
// arrive as JSON text while "input" holds a JSON value, so they are parsed: the text {"q":1}
// becomes an object with the member q.
Json assistant_blocks(const WireMessage& m) {
    Json blocks = Json::array();
    if (present_text(m.content)) blocks.push_back(Json{{"type", "text"}, {"text", *m.content}});
    if (m.tool_calls) {
        for (const auto& call : *m.tool_calls) {
            // The last argument turns exceptions off: text cut short, such as {"q":, gives a
            // discarded value, replaced by an empty object so that the call keeps its id and name.
            Json input = Json::parse(call.function.arguments, nullptr, false);
            if (input.is_discarded()) input = Json::object();
            blocks.push_back(Json{{"type", "tool_use"},
                                  {"id", call.id},
                                  {"name", call.function.name},
                                  {"input", std::move(input)}});
        }
    }
    if (blocks.empty()) blocks.push_back(Json{{"type", "text"}, {"text", ""}});
    return blocks;
}

// An absent list and an empty one count as different, though neither holds a call.
bool same_calls(const std::optional<std::vector<ToolCallEntry>>& a,
                const std::optional<std::vector<ToolCallEntry>>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // With both ends given, std::equal is false for lists of different length and never reads past
    // the shorter one.
    return std::equal(a->begin(), a->end(), b->begin(), b->end(),
                      [](const ToolCallEntry& x, const ToolCallEntry& y) {
                          return x.id == y.id && x.type == y.type &&
                                 x.function.name == y.function.name &&
                                 x.function.arguments == y.function.arguments;
                      });
}

// Decides whether cached text may be reused. If wire_message_json writes a field that is not
// compared here, a change in that field alone would send the old text.
bool same_message(const WireMessage& a, const WireMessage& b) {
    return a.role == b.role && a.content == b.content && a.tool_call_id == b.tool_call_id &&
           same_calls(a.tool_calls, b.tool_calls);
}

}  // namespace

// `sent` and `texts` have the same length, and texts[i] is the JSON of sent[i]. Messages are
// compared by position: with 5 cached and 7 given, the first 5 equal, only 2 are written. After a
// failure the entries already handled stay valid for the next call.
Result<std::string> MessageTextCache::list_text(const std::vector<WireMessage>& messages) {
    // A shortened conversation drops the cached tail. From here on `sent` is never longer than
    // `messages`, so the loop either compares with an entry or appends at exactly its end.
    if (sent.size() > messages.size()) {
        sent.resize(messages.size());
        texts.resize(messages.size());
    }
    // Two brackets, then each text with a comma. Texts of 10 and 20 bytes reserve 34 and fill 33,
    // as the last one has no comma.
    std::size_t size = 2;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i == sent.size()) {
            // The write may return early, so it comes before both vectors grow; otherwise their
            // lengths would part.
            texts.push_back(TRY(dump_compact(wire_message_json(messages[i]))));
            sent.push_back(messages[i]);
        } else if (!same_message(sent[i], messages[i])) {
            // Written before it is kept: a message that does not write is not remembered.
            texts[i] = TRY(dump_compact(wire_message_json(messages[i])));
            sent[i] = messages[i];
        }
        size += texts[i].size() + 1;
    }
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) out += ',';
        out += texts[i];
    }
    out += ']';
    return out;
}

bool is_reasoning_request(std::string_view model) {
    // "o3-mini" passes and "openai" does not, its second character being a letter. The length test
    // below must precede the two index reads.
    const std::string m = trim_unicode(model);
    if (m.starts_with("gpt-5")) return true;
    return m.size() >= 2 && m[0] == 'o' && m[1] >= '0' && m[1] <= '9';
}

std::string_view reasoning_effort_for(std::string_view model) {
    // Must be tested before "gpt-5", which is a prefix of it; the other way round this case would
    // never be reached.
    if (model.starts_with("gpt-5.6")) return "none";
    if (model.starts_with("gpt-5")) return "minimal";
    return "low";
}

Json widened(float value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

// The local kind is sent under the fixed model name "local", whatever provider.model holds. That
// name is no reasoning model, so this kind takes the max_tokens and temperature branch.
Json openai_compat_body(const ActiveProvider& provider, const std::vector<WireMessage>& messages,
                        const ChatRequestOptions& options, bool stream) {
    const bool local = provider.kind == ProviderKind::Local;
    const std::string model = local ? "local" : provider.model;
    const bool reasoning = is_reasoning_request(model);
    Json body = Json::object();
    body["model"] = model;
    Json list = Json::array();
    for (const auto& m : messages) list.push_back(wire_message_json(m));
    body["messages"] = std::move(list);
    // A reasoning model gets another key for the token limit, and its temperature, top_p and
    // presence_penalty are left out even when set. "o3-mini" with a limit of 500 is sent
    // max_completion_tokens 500 and reasoning_effort "low".
    if (reasoning) {
        body["max_completion_tokens"] = options.max_tokens;
        body["reasoning_effort"] = reasoning_effort_for(model);
    } else {
        body["max_tokens"] = options.max_tokens;
        body["temperature"] = widened(options.temperature);
        if (options.top_p) body["top_p"] = widened(*options.top_p);
        if (options.presence_penalty) body["presence_penalty"] = widened(*options.presence_penalty);
    }
    if (stream) body["stream"] = true;
    // A tool_choice given without tools is not sent.
    if (options.tools) {
        body["tools"] = *options.tools;
        body["tool_choice"] = options.tool_choice.value_or("auto");
    }
    if (options.json_mode) body["response_format"] = Json{{"type", "json_object"}};
    if (options.repeat_penalty && local) body["repeat_penalty"] = widened(*options.repeat_penalty);
    return body;
}

Result<std::string> openai_compat_body_text(const ActiveProvider& provider,
                                            const std::vector<WireMessage>& messages,
                                            const ChatRequestOptions& options, bool stream) {
    if (!options.message_texts)
        return dump_compact(openai_compat_body(provider, messages, options, stream));
    // The body's keys are written in order, and only "max_tokens" or "max_completion_tokens"
    // (a number) comes before "messages": its empty list is found at once and filled in.
    // The messages first: the whole body's writing would meet a fault in them before one in
    // the keys after them.
    const std::string list = TRY(options.message_texts->list_text(messages));
    const std::string shell = TRY(dump_compact(openai_compat_body(provider, {}, options, stream)));
    static constexpr std::string_view kEmptyList = "\"messages\":[]";
    const auto at = shell.find(kEmptyList);
    // Without the marker the body is written whole, which costs more but gives the same text.
    if (at == std::string::npos) {
        return dump_compact(openai_compat_body(provider, messages, options, stream));
    }
    // Points at the "[" of the empty list. In {"max_tokens":9,"messages":[],"model":… the key is
    // found at 16 and is 13 long with its list, so list_at is 27; the copy resumes at 29, after
    // the "]".
    const std::size_t list_at = at + kEmptyList.size() - 2;
    std::string out;
    out.reserve(shell.size() + list.size());
    out.append(shell, 0, list_at);
    out += list;
    out.append(shell, list_at + 2);
    return out;
}

// Lifts the members of "function" to the top level and renames "parameters" to "input_schema". A
// tool without parameters gets the schema of an object with no properties.
std::optional<Json> anthropic_tool(const Json& tool) {
    if (!tool.is_object()) return std::nullopt;
    auto f = tool.find("function");
    if (f == tool.end() || !f->is_object()) return std::nullopt;
    auto name = f->find("name");
    if (name == f->end()) return std::nullopt;
    Json out = Json::object();
    out["name"] = *name;
    auto description = f->find("description");
    out["description"] = description != f->end() ? *description : Json("");
    auto parameters = f->find("parameters");
    out["input_schema"] = parameters != f->end()
                              ? *parameters
                              : Json{{"type", "object"}, {"properties", Json::object()}};
    return out;
}

// Tools that cannot be converted are left out without an error, so the result may be shorter than
// the input; anything but a list gives an empty list.
Json anthropic_tools(const Json& tools) {
    Json out = Json::array();
    if (!tools.is_array()) return out;
    for (const auto& t : tools) {
        if (auto converted = anthropic_tool(t)) out.push_back(std::move(*converted));
    }
    return out;
}

// System messages are collected from anywhere in the conversation, and a role other than system,
// assistant or tool goes out as "user". Temperature, top_p and the penalties are not read here.
Json anthropic_body(const ActiveProvider& provider, const std::vector<WireMessage>& messages,
                    const ChatRequestOptions& options, bool stream) {
    std::vector<std::string> system_parts;
    Json converted = Json::array();
    for (const auto& m : messages) {
        if (m.role == "system") {
            if (present_text(m.content)) system_parts.push_back(*m.content);
        } else if (m.role == "assistant") {
            converted.push_back(Json{{"role", "assistant"}, {"content", assistant_blocks(m)}});
        } else if (m.role == "tool") {
            // A tool's answer travels as a user message of its own, tied by tool_use_id to the id
            // that assistant_blocks wrote for the call.
            converted.push_back(Json{
                {"role", "user"},
                {"content", Json::array({Json{{"type", "tool_result"},
                                              {"tool_use_id", m.tool_call_id.value_or("")},
                                              {"content", m.content.value_or("")}}})}});
        } else {
            converted.push_back(Json{{"role", "user"}, {"content", m.content.value_or("")}});
        }
    }
    std::string system;
    for (std::size_t i = 0; i < system_parts.size(); ++i) {
        if (i > 0) system += "\n\n";
        system += system_parts[i];
    }
    // This body has no response_format key, so JSON mode is asked for in words, after any system
    // text and a blank line.
    if (options.json_mode) {
        system = system.empty() ? std::string(kJsonOnlySentence)
                                : system + "\n\n" + std::string(kJsonOnlySentence);
    }
    Json body = Json::object();
    body["model"] = provider.model;
    body["max_tokens"] = options.max_tokens;
    body["messages"] = std::move(converted);
    if (!system.empty()) body["system"] = system;
    if (stream) body["stream"] = true;
    if (options.tools) {
        body["tools"] = anthropic_tools(*options.tools);
        body["tool_choice"] = Json{{"type", options.tool_choice.value_or("auto")}};
    }
    return body;
}

std::optional<std::string> bearer_header_line(const ActiveProvider& provider) {
    if (!provider.api_key) return std::nullopt;
    return "Authorization: Bearer " + *provider.api_key;
}

// No "/" is added, so `path` must bring its own: "base/v1//" and "/chat/completions" give
// "base/v1/chat/completions".
std::string request_url(std::string_view base_url, std::string_view path) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url) + std::string(path);
}

}  // namespace vellumora::llm
