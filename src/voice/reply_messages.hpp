#pragma once
// The messages the tutor's next reply is asked with, and keeping the history in step with the
// replies.

#include <string>
#include <string_view>
#include <vector>

#include "llm/chat_records.hpp"

namespace vellumora::voice {

// How many of the latest history messages go with each request.
inline constexpr std::size_t kHistoryWindow = 40;

// The system prompt with a section naming the study language, unless it is English or unknown.
[[nodiscard]] std::string study_language_prompt(std::string_view system_prompt,
                                                std::string_view code);

// The system message (with the live document when there is one) and the last 40 messages.
[[nodiscard]] std::vector<llm::WireMessage> build_llm_messages(
    std::string_view system_prompt, std::string_view doc_context,
    const std::vector<llm::WireMessage>& history);

// Adds a non-blank reply as the assistant's message (true); otherwise takes the learner's
// unanswered message back out (false), so the history never holds a turn without its answer.
bool push_assistant_message(std::vector<llm::WireMessage>& history, const std::string& reply);

}  // namespace vellumora::voice
