/*
 * Assembles the messages and limits of one card prompt, sends them through the provider resolved
 * for that call, and folds absent and empty reply text into one "no text" result.
 */
#include "vocabulary/card_chat.hpp"

#include <algorithm>
#include <vector>

#include "llm/chat.hpp"
#include "llm/llm.hpp"
#include "llm/llm_provider.hpp"
#include "vocabulary/reply_extract.hpp"

namespace vellumora::vocabulary {

Result<std::optional<std::string>> send_card_chat(platform::CredentialStore& secrets,
                                                  const CardChat& chat) {
    const llm::ActiveProvider provider = TRY(llm::resolve_ready_provider(secrets));
    std::vector<llm::WireMessage> messages;
    if (chat.system) messages.push_back(llm::WireMessage{"system", *chat.system, {}, {}});
    messages.push_back(llm::WireMessage{"user", chat.user, {}, {}});
    llm::ChatRequestOptions options;
    options.max_tokens = chat.max_tokens;
    options.temperature = chat.temperature;
    options.json_mode = chat.json_mode;
    options.timeout_secs = chat.timeout_secs;
    auto reply = TRY(llm::chat_completion(provider, messages, options));
    // Empty text counts as none, so a caller that gets a value can rely on at least one character.
    if (!reply.content || reply.content->empty()) return std::optional<std::string>{};
    return std::move(reply.content);
}

float capped_card_temperature(llm::LlmState& llm) {
    // A setting of 0.7 gives 0.4, while 0.2 stays 0.2.
    return std::min(card_llm_temperature(llm), 0.4f);
}

}  // namespace vellumora::vocabulary
