#pragma once
// The round operations both tool loops share (the orchestrate turn, 16 rounds; the library
// chat, 8): the budget notice rewritten into the system prompt each round, the last round sent
// without tools, the notes appended to an answer, the summary of the tools run, the outcome of a
// provider failure, and the compaction of old tool results once they outgrow a token budget.
//
// Pure (compaction and the notice change the list they are given); safe from any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/records.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "llm/chat_records.hpp"

namespace vellumora::agent {

class ParkedResults;

inline constexpr std::string_view kLengthCutoffNote =
    "\n\n[This reply was cut off at the length limit. If it said it was about to do something, "
    "that step did not run \u2014 ask again and it will be attempted in smaller pieces.]";

// The content of the first "system" message, or "".
[[nodiscard]] std::string base_system_prompt(const std::vector<llm::WireMessage>& messages);
// Sets the first "system" message to `base`, with the budget notice from round limit / 2 on.
void apply_round_budget_notice(std::vector<llm::WireMessage>& messages, std::string_view base,
                               std::size_t round, std::size_t limit);
// None in the last round (round + 1 >= limit), else a copy.
[[nodiscard]] std::optional<Json> tools_for_round(const std::optional<Json>& tools,
                                                  std::size_t round, std::size_t limit);
// One token per Hangul or CJK character, one per four of the others (rounded up).
[[nodiscard]] std::size_t estimate_tokens(std::string_view text);
// Replaces old parked tool results (oldest first, never the newest `keep`) by their notices
// until the tool messages fit `budget`; gives how many were replaced. A tool message is
// estimated (4 + estimate_tokens of its content) once: the estimate is kept in its
// token_estimate, made anew for a message replaced here.
std::size_t compact_tool_results(std::vector<llm::WireMessage>& messages,
                                 const ParkedResults& parked, std::size_t budget, std::size_t keep);
// `answer` + `note`, or the note without its leading white space for a blank answer.
[[nodiscard]] std::string append_note(std::string_view answer, std::string_view note);
// The length note appended when the finish reason is exactly "length" or "max_tokens".
[[nodiscard]] std::string append_length_cutoff_note(std::string_view answer,
                                                    std::string_view finish_reason);
[[nodiscard]] std::string round_limit_notice(std::size_t limit);
// "web_search x3, web_fetch, bash"; "none" for an empty log.
[[nodiscard]] std::string tool_run_summary(std::span<const ToolLogEntry> log);
// The provider's error unchanged with an empty log; else a reply with the failure note
// (interactive) or the error with the summary.
[[nodiscard]] Result<AgentChatReply> provider_failure_outcome(std::string_view error,
                                                              std::size_t rounds,
                                                              std::string_view interim,
                                                              std::vector<ToolLogEntry> log,
                                                              bool interactive);

}  // namespace vellumora::agent
