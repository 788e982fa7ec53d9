#pragma once
// A card's answer and sentence translated into one of the four reading languages by the
// language model, checked, and kept in the card's translation row under a fingerprint of the
// content it was made from, so that any change of the sentence or the answer makes it stale
// without being cleared. Also the content fingerprint (SHA-256 of compact JSON) the card
// pictures use too.
//
// Pure apart from the store and the one request; safe from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "vocabulary/answer_records.hpp"

namespace vellumora::db {
class DbPool;
}
namespace vellumora::platform {
class CredentialStore;
}
namespace vellumora::llm {
struct ModelsFolder;
}

namespace vellumora::card_content {

// Two lower-case hex digits per byte, in order.
[[nodiscard]] std::string hex_string(std::span<const unsigned char> bytes);
// SHA-256 of the compact JSON text of `values` (an array), as 64 lower-case hex digits.
[[nodiscard]] std::string content_fingerprint(const nlohmann::json& values);

// Exactly "en", "ko", "zh" or "ja".
[[nodiscard]] bool is_reading_language(std::string_view lang);

// [sentence, definition, contextualMeaning, [examples...]].
[[nodiscard]] std::string translation_fingerprint(std::string_view sentence,
                                                  const vocabulary::LlmAnswer& answer);

[[nodiscard]] std::string build_translation_prompt(std::string_view lang,
                                                   std::string_view study_lang,
                                                   std::string_view sentence,
                                                   const vocabulary::LlmAnswer& answer);
// "unusable translation" unless every text is non-blank and the example count matches.
[[nodiscard]] Result<vocabulary::CardTranslation> parse_translation_reply(
    std::string_view reply, std::string_view lang, const vocabulary::LlmAnswer& answer);

struct TranslationJob {
    std::string study_lang;
    std::string sentence;
    vocabulary::LlmAnswer answer;
    std::string fingerprint;
};
// "bad-lang", "no-answer", a store error; a stored translation that still fits; or the job.
[[nodiscard]] Result<std::variant<vocabulary::CardTranslation, TranslationJob>>
prepare_card_translation(const db::DbPool& pool, std::string_view card_id, std::string_view lang);

// The body of vocab_translate_card.
[[nodiscard]] Result<vocabulary::CardTranslation> translate_card(const db::DbPool& pool,
                                                                 platform::CredentialStore& secrets,
                                                                 const llm::ModelsFolder& models,
                                                                 std::string_view card_id,
                                                                 std::string_view lang);
// The body of vocab_card_translation_saved: the fitting stored translation, else none ("no-answer"
// is none too); never asks the model.
[[nodiscard]] Result<std::optional<vocabulary::CardTranslation>> saved_card_translation(
    const db::DbPool& pool, std::string_view card_id, std::string_view lang);

}  // namespace vellumora::card_content
