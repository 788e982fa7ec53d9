#pragma once
// The one request shape every card-content prompt uses: resolve the active provider anew, send
// one non-streamed chat (an optional system message, then the user message) with the prompt's
// own limits, and hand back the reply's text. Provider and chat failures come back as their
// display texts; a reply without text is none, which each caller words itself. Also the split of
// a sentence whose target the model marked with "[[" and "]]", and the sampling temperature of
// card prompts.
//
// Blocking (the caller is a task of the runtime); safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct LlmState;
struct ModelsFolder;
}

namespace vellumora::card_content {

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
                                                                const llm::ModelsFolder& models,
                                                                const CardChat& chat);

// A sentence whose target is marked with "[[" and "]]", split.
struct MarkedSentence {
    std::string text;                   // markers removed, white space collapsed
    std::optional<std::string> marked;  // the marked stretch, when well-formed and in `text`
};

[[nodiscard]] MarkedSentence parse_marked_sentence(std::string_view text);

// local_model_temperature of the current local model file's name, or 0.6 without one; the
// same whichever provider is active.
[[nodiscard]] float card_llm_temperature(llm::LlmState& llm, const llm::ModelsFolder& models);

// card_llm_temperature, at most 0.4: the answer, IPA and grammar prompts.
[[nodiscard]] float capped_card_temperature(llm::LlmState& llm, const llm::ModelsFolder& models);

}  // namespace vellumora::card_content
