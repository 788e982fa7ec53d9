#pragma once
// The one request shape every card-content prompt uses: resolve the active provider anew, send
// one non-streamed chat (an optional system message, then the user message) with the prompt's
// own limits, and hand back the reply's text. Provider and chat failures come back as their
// display texts; a reply without text is none, which each caller words itself.
//
// Blocking (the caller is a task of the runtime); safe from any thread.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct LlmState;
}

namespace vellumora::vocabulary {

struct CardChat {
    std::optional<std::string> system;
    std::string user;
    std::uint32_t max_tokens = 0;
    float temperature = 0.0f;
    bool json_mode = false;
    std::uint64_t timeout_secs = 30;
};

// The reply's content; none when it has no text (absent or empty).
[[nodiscard]] Result<std::optional<std::string>> send_card_chat(platform::CredentialStore& secrets,
                                                                const CardChat& chat);

// card_llm_temperature, at most 0.4: the answer, IPA and grammar prompts.
[[nodiscard]] float capped_card_temperature(llm::LlmState& llm);

}  // namespace vellumora::vocabulary
