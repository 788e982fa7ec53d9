#pragma once
// Filling a card's missing IPA (American and British) and grammar reading with the language
// model, for English cards only. A usable stored value is never replaced, and a result is
// dropped when the card's word (for grammar also its sentence) changed while the model
// answered: the second read of the card stands in for a lock.
//
// Prompt builders and parsers are pure; the fills block on one request; safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/command_records.hpp"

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

// (us missing, uk missing): absent or blank.
[[nodiscard]] std::pair<bool, bool> missing_ipa_fields(const std::optional<std::string>& ipa_us,
                                                       const std::optional<std::string>& ipa_uk);

[[nodiscard]] std::string build_ipa_prompt(std::string_view target_word);
[[nodiscard]] std::string build_grammar_prompt(std::string_view target_word,
                                               std::string_view surface_form,
                                               std::string_view sentence);

// Both values normalised, or none when either is unusable.
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_ipa_reply(
    std::string_view reply);
// The readings of the first candidate that keeps at least one; empty when none does.
[[nodiscard]] std::vector<vocabulary::GrammarReading> parse_grammar_reply(std::string_view reply);

[[nodiscard]] Result<vocabulary::CardIpa> fill_card_ipa(const db::DbPool& pool,
                                                        platform::CredentialStore& secrets,
                                                        const llm::ModelsFolder& models,
                                                        llm::LlmState& llm,
                                                        std::string_view card_id);
[[nodiscard]] Result<std::vector<vocabulary::GrammarReading>> fill_card_grammar(
    const db::DbPool& pool, platform::CredentialStore& secrets, const llm::ModelsFolder& models,
    llm::LlmState& llm, std::string_view card_id);

}  // namespace vellumora::card_content
