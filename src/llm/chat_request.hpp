#pragma once
// The two wire protocols of the chat calls: the options of one request, and the builders that
// turn the conversation, the options and the provider into the OpenAI-compatible body (every
// kind but anthropic) or the Anthropic messages body, with the addresses and headers of each.
// The bodies are JSON values whose keys are written in ascending byte order.
//
// Pure; safe from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"
#include "llm/llm_provider.hpp"

namespace vellumora::llm {

// The limits of every exchange with a provider: connecting, the longest silence of a reply, and
// the size of a reply that is not streamed.
struct ChatLimits {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds idle = kNoDataLimit;
    std::size_t max_body_bytes = 32u << 20;
};

// The compact JSON of each message of a conversation as it was last sent, so that the next
// request of the same conversation writes only the messages that are new or changed (a turn's
// rounds resend the whole conversation, which grows by a few messages a round). One per
// conversation; one request at a time.
class MessageTextCache {
  public:
    // The "messages" list of the OpenAI-compatible body for `messages`, byte for byte as
    // dump_compact writes it there; fails as dump_compact does.
    [[nodiscard]] Result<std::string> list_text(const std::vector<WireMessage>& messages);

  private:
    std::vector<WireMessage> sent;
    std::vector<std::string> texts;  // the JSON of each of `sent`
};

struct ChatRequestOptions {
    std::uint32_t max_tokens = 0;
    float temperature = 0.0f;  // OpenAI-compatible bodies only
    bool json_mode = false;
    std::optional<Json> tools{};               // a list of function tools in the OpenAI form
    std::optional<std::string> tool_choice{};  // "auto" when tools are given without one
    std::optional<float> top_p{};
    std::optional<float> presence_penalty{};
    std::optional<float> repeat_penalty{};        // sent to the local kind only
    std::optional<std::uint32_t> max_retries{};   // 2 when absent
    std::optional<std::uint64_t> timeout_secs{};  // the non-streamed call's limit per attempt
    ChatLimits limits{};
    // Where the OpenAI-compatible body finds the messages it sent before; must outlive the call.
    MessageTextCache* message_texts = nullptr;
};

inline constexpr std::string_view kJsonOnlySentence =
    "Respond with ONLY valid JSON. No markdown fences, no prose.";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";

// True for a model text (trimmed) that starts with "gpt-5", or whose first character is "o"
// and second an ASCII digit.
[[nodiscard]] bool is_reasoning_request(std::string_view model);
// "none" for "gpt-5.6…", "minimal" for other "gpt-5…", "low" otherwise (on the text as given).
[[nodiscard]] std::string_view reasoning_effort_for(std::string_view model);

[[nodiscard]] Json openai_compat_body(const ActiveProvider& provider,
                                      const std::vector<WireMessage>& messages,
                                      const ChatRequestOptions& options, bool stream);
// The OpenAI-compatible body as dump_compact writes it, its messages through
// `options.message_texts` when it is set; fails as dump_compact does.
[[nodiscard]] Result<std::string> openai_compat_body_text(const ActiveProvider& provider,
                                                          const std::vector<WireMessage>& messages,
                                                          const ChatRequestOptions& options,
                                                          bool stream);
[[nodiscard]] Json anthropic_body(const ActiveProvider& provider,
                                  const std::vector<WireMessage>& messages,
                                  const ChatRequestOptions& options, bool stream);

// An OpenAI-style function tool as an Anthropic tool; none when it lacks "function" or a name.
[[nodiscard]] std::optional<Json> anthropic_tool(const Json& tool);
[[nodiscard]] Json anthropic_tools(const Json& tools);

// "Authorization: Bearer <key>" when the provider has a key.
[[nodiscard]] std::optional<std::string> bearer_header_line(const ActiveProvider& provider);

// The base address without trailing "/" followed by `path` ("/chat/completions").
[[nodiscard]] std::string request_url(std::string_view base_url, std::string_view path);

// A float as the bodies carry it: widened to 64 bits (0.7 goes out as 0.699999988079071);
// not finite: null.
[[nodiscard]] Json widened(float value);

}  // namespace vellumora::llm
