#pragma once
// A scriptable language-model provider on 127.0.0.1 for the tests of every area that talks to a
// model: the OpenAI-compatible chat completions (JSON and streamed), the Anthropic messages
// (JSON and streamed), the model lists, and the OpenAI and Gemini picture endpoints.
//
// Each endpoint answers from a queue of scripted replies (the last repeats) or from a handler
// that sees the request; every request is recorded with its body read as JSON, so a test can
// check what was sent. The reply builders below make the provider's shapes: a chat answer, a
// stream of text pieces or tool-call deltas, an error with Retry-After, a stream that stalls or
// breaks off.
//
// Point a provider at it with base_url() (the "/v1" root of both protocols) or gemini_base_url().

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_fake.hpp"

namespace vellumora::testing {

// One request to the fake, with its body parsed (null when it is not JSON).
struct ModelRequest {
    RecordedRequest raw;
    nlohmann::json body;
};

class FakeLlmProvider {
  public:
    FakeLlmProvider();

    [[nodiscard]] std::string base_url() const;         // http://127.0.0.1:PORT/v1
    [[nodiscard]] std::string gemini_base_url() const;  // http://127.0.0.1:PORT/v1beta
    [[nodiscard]] FakeHttpServer& server() { return http; }

    // The endpoints: successive requests get successive replies, the last one repeats.
    void on_chat(std::vector<Reply> replies);  // POST /v1/chat/completions
    void on_chat(ReplyHandler handler);
    void on_messages(std::vector<Reply> replies);  // POST /v1/messages (Anthropic)
    void on_models(Reply reply);                   // GET /v1/models
    void on_images(std::vector<Reply> replies);    // POST /v1/images/generations
    void on_generate(const std::string& model, std::vector<Reply> replies);  // Gemini

    // The requests to one path ("/v1/chat/completions"), in order.
    [[nodiscard]] std::vector<ModelRequest> requests(const std::string& path) const;
    [[nodiscard]] std::vector<ModelRequest> chat_requests() const {
        return requests("/v1/chat/completions");
    }

    // -- replies --------------------------------------------------------------------------------

    // {"choices":[{"message":{"content":...},"finish_reason":...}]}.
    static Reply chat_answer(const std::string& content, const std::string& finish_reason = "stop");
    // The same with tool calls (each {"id","type","function":{"name","arguments"}}).
    static Reply chat_tool_calls(const nlohmann::json& tool_calls,
                                 const std::string& finish_reason = "tool_calls");
    // A status with a body and, when given, a Retry-After header.
    static Reply error(int status, const std::string& body,
                       std::optional<std::string> retry_after = std::nullopt);

    // An OpenAI-compatible event payload carrying a text piece, tool-call deltas or a finish.
    static std::string delta_text(const std::string& piece);
    static std::string delta_tool(std::uint64_t index, std::optional<std::string> id,
                                  std::optional<std::string> name,
                                  std::optional<std::string> arguments);
    static std::string delta_finish(const std::string& reason);

    // A streamed reply: each payload as "data: <payload>\n\n" in a chunk of its own, `gap`
    // apart; "[DONE]" closes it unless `done` is false. With `cut` the connection drops after the
    // last payload instead of ending.
    static Reply stream(const std::vector<std::string>& payloads,
                        std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                        bool done = true, bool cut = false);
    // A streamed reply from raw chunks, sent as given.
    static Reply raw_stream(std::vector<std::string> chunks,
                            std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                            bool cut = false);

    // Anthropic: a messages reply, and the events of a streamed one.
    static Reply anthropic_answer(const nlohmann::json& content_blocks,
                                  const std::optional<std::string>& stop_reason);
    static std::string anthropic_text(std::uint64_t index, const std::string& piece);
    static std::string anthropic_tool_start(std::uint64_t index, const std::string& id,
                                            const std::string& name);
    static std::string anthropic_tool_input(std::uint64_t index, const std::string& partial_json);
    static std::string anthropic_stop(const std::string& stop_reason);

    // {"data":[{"id":...,"display_name":...}]}.
    static Reply models(const std::vector<std::pair<std::string, std::optional<std::string>>>& ids);

  private:
    FakeHttpServer http;
};

}  // namespace vellumora::testing
