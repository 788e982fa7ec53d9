#pragma once
// Word extraction: the system prompt that asks the model for the words and expressions worth
// learning in numbered transcript lines, the reading of its reply into candidates placed in
// their lines and checked against the learner's cards, and the card made from a chosen one.
// The model call itself is the caller's. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card_content/extraction_records.hpp"
#include "core/result.hpp"
#include "vocabulary/cards.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::card_content {

inline constexpr const char* kUnusableExtraction = "unusable extraction response";
inline constexpr const char* kDefaultUncertainty = "The model marked this as uncertain.";

[[nodiscard]] std::string extraction_prompt(std::string_view study_lang,
                                            std::string_view explain_lang, std::string_view level);

// The first place (start, end in characters) of the surface, trimmed of non-alphanumerics at both
// ends, in the line, ignoring case; unless the language is written without spaces, not inside a
// run of letters.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> locate_item_surface(
    std::string_view line, std::string_view surface, bool no_word_spaces);

// The items of the reply: the reply as JSON, else the first object inside it, else the complete
// items before the point where a cut-off reply ends. None: "unusable extraction response".
[[nodiscard]] Result<std::vector<Json>> extraction_items(std::string_view raw);

[[nodiscard]] Result<ExtractValidation> validate_extraction(const db::DbPool& pool,
                                                            std::string_view lang,
                                                            std::string_view raw,
                                                            const std::vector<ExtractCue>& cues);

// The card of a reviewed candidate, with its analysis proposed; a new card marks the candidate.
[[nodiscard]] Result<vocabulary::AddedCard> add_extracted_card(
    const db::DbPool& pool, std::int64_t video_id, std::string_view explain_lang,
    std::string_view cand_key, const vocabulary::Occurrence& occurrence,
    vocabulary::Analysis analysis, const std::optional<std::string>& card_type_id,
    const std::optional<std::string>& deck_id, vocabulary::AnalysisWake& wake);

}  // namespace vellumora::card_content
