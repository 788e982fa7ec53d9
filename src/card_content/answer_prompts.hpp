#pragma once
// A card's model-written answer: the four prompts (answer card, scene topic, example repair,
// verdict on a spoken attempt), the readers of their replies, and the command body that makes an
// answer or reuses and repairs the cached one, then judges a spoken attempt.
//
// Prompt builders and parsers are pure. generate_card_answer blocks on up to three requests, one
// after another, and holds no lock across them; safe from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/answer_records.hpp"

namespace vellumora::db {
class DbPool;
}
namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct LlmState;
struct ModelsFolder;
}

namespace vellumora::card_content {

// The topic keys in the order the prompts list them.
inline constexpr std::array<std::string_view, 16> kTopicCategories = {
    "science", "crime",   "business", "health", "emotion",   "daily", "food",  "travel",
    "nature",  "society", "arts",     "sports", "education", "law",   "money", "general",
};

// Known keys only, trimmed and lower-cased, in order, no repeats; "general" only alone; at most
// two; ["general"] when nothing is left.
[[nodiscard]] std::vector<std::string> normalize_categories(const std::vector<std::string>& labels);

[[nodiscard]] std::string build_answer_prompt(std::string_view target_word, std::int64_t media_id,
                                              std::string_view sentence, std::int64_t start_ms,
                                              std::int64_t end_ms, std::string_view lang);
[[nodiscard]] std::string build_topic_prompt(std::string_view target_word,
                                             std::string_view sentence);
[[nodiscard]] std::string build_examples_prompt(std::string_view target_word,
                                                std::string_view surface_form,
                                                std::string_view sentence,
                                                std::string_view definition, std::string_view lang);
[[nodiscard]] std::string build_verdict_prompt(std::string_view target_word,
                                               std::string_view sentence,
                                               std::string_view definition,
                                               std::string_view contextual_meaning);
[[nodiscard]] std::string spoken_attempt_line(const std::optional<std::string>& attempt);

// "Failed to parse LLM JSON answer: {error}" when no candidate reads.
[[nodiscard]] Result<vocabulary::LlmAnswer> parse_answer_reply(std::string_view reply);
// "Failed to parse verdict JSON: {error}".
[[nodiscard]] Result<vocabulary::Verdict> parse_verdict_reply(std::string_view reply);
[[nodiscard]] std::vector<std::string> parse_categories_reply(std::string_view reply);
// The cleaned sentences that use the target; empty when no candidate gives one.
[[nodiscard]] std::vector<std::string> parse_examples_reply(
    std::string_view reply, std::string_view target_word,
    const std::optional<std::string>& surface_form, std::string_view lang);

[[nodiscard]] bool any_example_misses_target(const std::vector<std::string>& examples,
                                             std::string_view target_word,
                                             const std::optional<std::string>& surface_form,
                                             std::string_view lang);

// The body of vocab_generate_answer.
[[nodiscard]] Result<vocabulary::LlmAnswer> generate_card_answer(
    const db::DbPool& pool, platform::CredentialStore& secrets, const llm::ModelsFolder& models,
    llm::LlmState& llm, std::string_view card_id, const std::optional<std::string>& user_input);

}  // namespace vellumora::card_content
