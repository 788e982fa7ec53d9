/*
 * Scripts model endpoints on the FakeHttpServer it owns and builds the JSON the replies carry. The
 * on_ methods bind replies to paths, and binding a path again replaces its script, starting from
 * the first new reply. The static builders touch no server state: the event builders return bare
 * payload strings, which stream() frames and passes to raw_stream() to make a Reply for on_chat or
 * on_messages. requests() reads back what the server recorded.
 */
#include "fakes/fake_llm_provider.hpp"

namespace vellumora::testing {
namespace {

using nlohmann::json;

Reply json_reply(const json& body) { return Reply{.status = 200, .body = body.dump()}; }

}  // namespace

FakeLlmProvider::FakeLlmProvider() = default;

std::string FakeLlmProvider::base_url() const { return http.base_url() + "/v1"; }
std::string FakeLlmProvider::gemini_base_url() const { return http.base_url() + "/v1beta"; }

void FakeLlmProvider::on_chat(std::vector<Reply> replies) {
    http.on_sequence("POST", "/v1/chat/completions", std::move(replies));
}
void FakeLlmProvider::on_chat(ReplyHandler handler) {
    http.on("POST", "/v1/chat/completions", std::move(handler));
}
void FakeLlmProvider::on_messages(std::vector<Reply> replies) {
    http.on_sequence("POST", "/v1/messages", std::move(replies));
}
void FakeLlmProvider::on_models(Reply reply) { http.on("GET", "/v1/models", std::move(reply)); }
void FakeLlmProvider::on_images(std::vector<Reply> replies) {
    http.on_sequence("POST", "/v1/images/generations", std::move(replies));
}
// The model name is part of the route, so each model has its own reply queue. It is joined
// unescaped and must match the path as sent, percent-encoding included.
void FakeLlmProvider::on_generate(const std::string& model, std::vector<Reply> replies) {
    http.on_sequence("POST", "/v1beta/models/" + model + ":generateContent", std::move(replies));
}

// Matches on the path alone, so a GET and a POST to one path both appear.
std::vector<ModelRequest> FakeLlmProvider::requests(const std::string& path) const {
    std::vector<ModelRequest> out;
    for (auto& r : http.requests()) {
        if (r.path != path) continue;
        // The false turns parse exceptions off: a malformed or empty body gives a discarded value,
        // which the next line turns into null.
        out.push_back(ModelRequest{r, json::parse(r.body, nullptr, false)});
        if (out.back().body.is_discarded()) out.back().body = nullptr;
    }
    return out;
}

Reply FakeLlmProvider::chat_answer(const std::string& content, const std::string& finish_reason) {
    return json_reply(
        {{"id", "chat-1"},
         {"choices", json::array({{{"index", 0},
                                   {"message", {{"role", "assistant"}, {"content", content}}},
                                   {"finish_reason", finish_reason}}})}});
}

Reply FakeLlmProvider::chat_tool_calls(const json& tool_calls, const std::string& finish_reason) {
    return json_reply(
        {{"choices", json::array({{{"message", {{"content", nullptr}, {"tool_calls", tool_calls}}},
                                   {"finish_reason", finish_reason}}})}});
}

Reply FakeLlmProvider::error(int status, const std::string& body,
                             std::optional<std::string> retry_after) {
    Reply r{.status = status, .body = body, .content_type = "application/json"};
    if (retry_after) r.headers.emplace_back("Retry-After", *retry_after);
    return r;
}

// dump() throws on invalid UTF-8, so a piece must not end inside a multibyte character; raw_stream
// can send such a split.
std::string FakeLlmProvider::delta_text(const std::string& piece) {
    return json{{"choices", json::array({{{"index", 0}, {"delta", {{"content", piece}}},
                                          {"finish_reason", nullptr}}})}}
        .dump();
}

// An absent argument leaves its key out instead of sending null. With index 0 and only arguments
// "{}", the call is {"index":0,"function":{"arguments":"{}"}}; with the index alone, function is
// left out too.
std::string FakeLlmProvider::delta_tool(std::uint64_t index, std::optional<std::string> id,
                                        std::optional<std::string> name,
                                        std::optional<std::string> arguments) {
    json call = {{"index", index}};
    if (id) call["id"] = *id;
    json function = json::object();
    if (name) function["name"] = *name;
    if (arguments) function["arguments"] = *arguments;
    if (!function.empty()) call["function"] = function;
    return json{{"choices", json::array({{{"delta", {{"tool_calls", json::array({call})}}}}})}}
        .dump();
}

std::string FakeLlmProvider::delta_finish(const std::string& reason) {
    return json{{"choices", json::array({{{"delta", json::object()}, {"finish_reason", reason}}})}}
        .dump();
}

// Two payloads with done give three chunks. The cut comes after the last chunk, so breaking off
// before [DONE] takes done = false as well. With no payloads and done false the chunk list is
// empty, and the server sends a plain empty body, ignoring gap and cut.
Reply FakeLlmProvider::stream(const std::vector<std::string>& payloads,
                              std::chrono::milliseconds gap, bool done, bool cut) {
    std::vector<std::string> chunks;
    for (const auto& p : payloads) chunks.push_back("data: " + p + "\n\n");
    if (done) chunks.push_back("data: [DONE]\n\n");
    return raw_stream(std::move(chunks), gap, cut);
}

// No framing is added, so one event can be split over several chunks.
Reply FakeLlmProvider::raw_stream(std::vector<std::string> chunks, std::chrono::milliseconds gap,
                                  bool cut) {
    return Reply{.status = 200,
                 .content_type = "text/event-stream",
                 .chunks = std::move(chunks),
                 .chunk_delay = gap,
                 .cut = cut};
}

Reply FakeLlmProvider::anthropic_answer(const json& content_blocks,
                                        const std::optional<std::string>& stop_reason) {
    json body = {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"},
                 {"model", "claude"}, {"content", content_blocks}};
    // Without a stop_reason the key is still sent, as null.
    body["stop_reason"] = stop_reason ? json(*stop_reason) : json(nullptr);
    return json_reply(body);
}

// stream() adds no "event:" line to these payloads, so a client has only the type field inside to
// tell them apart.
std::string FakeLlmProvider::anthropic_text(std::uint64_t index, const std::string& piece) {
    return json{{"type", "content_block_delta"},
                {"index", index},
                {"delta", {{"type", "text_delta"}, {"text", piece}}}}
        .dump();
}

std::string FakeLlmProvider::anthropic_tool_start(std::uint64_t index, const std::string& id,
                                                  const std::string& name) {
    return json{{"type", "content_block_start"},
                {"index", index},
                {"content_block", {{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", json::object()}}}}
        .dump();
}

// partial_json travels as a string, so it may be an incomplete fragment such as {"q": that parses
// only once later pieces are joined to it.
std::string FakeLlmProvider::anthropic_tool_input(std::uint64_t index,
                                                  const std::string& partial_json) {
    return json{{"type", "content_block_delta"},
                {"index", index},
                {"delta", {{"type", "input_json_delta"}, {"partial_json", partial_json}}}}
        .dump();
}

std::string FakeLlmProvider::anthropic_stop(const std::string& stop_reason) {
    return json{{"type", "message_delta"}, {"delta", {{"stop_reason", stop_reason}}}}.dump();
}

Reply FakeLlmProvider::models(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& ids) {
    // Starts as an array so that empty ids give "data":[] and not null.
    json data = json::array();
    for (const auto& [id, name] : ids) {
        json e = {{"id", id}, {"object", "model"}};
        if (name) e["display_name"] = *name;
        data.push_back(e);
    }
    return json_reply({{"object", "list"}, {"data", data}});
}

}  // namespace vellumora::testing
