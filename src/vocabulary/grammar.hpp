#pragma once
// A card's grammar readings (part of speech and form of its word, at most two): the allowed pairs,
// their normalisation, and the stored form in the `grammar` column, a compact JSON array of
// {"pos","form"} objects. Card commands, card content generation, the study card and the
// analysis all read stored grammar through normalize_grammar. Pure; safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vocabulary/analysis_records.hpp"

namespace vellumora::vocabulary {

inline constexpr std::size_t kMaxGrammarReadings = 2;

// Whether (pos, form) is one of the allowed pairs: noun singular/plural/possessive; verb
// base/third_person/past/past_participle/gerund_participle; adjective and adverb
// base/comparative/superlative; pronoun, determiner, preposition, conjunction, interjection and
// phrase invariable. Exact comparison.
[[nodiscard]] bool allowed_grammar_pair(const GrammarReading& r);

// In list order: pos and form lower-cased and trimmed of Unicode white space; a pair that is not
// allowed, or equal to one already kept, is dropped; the first two kept remain.
[[nodiscard]] std::vector<GrammarReading> normalize_grammar_readings(
    const std::vector<GrammarReading>& readings);

// The readings of a stored `grammar` text: absent, blank or not a JSON array of readings gives
// none; otherwise the normalised list.
[[nodiscard]] std::vector<GrammarReading> normalize_grammar(const std::optional<std::string>& text);

// True when normalize_grammar gives no reading.
[[nodiscard]] bool grammar_is_empty(const std::optional<std::string>& text);

// The stored text of a list: [{"pos":"noun","form":"plural"}] without spaces ("[]" when the
// list cannot be written).
[[nodiscard]] std::string grammar_json(const std::vector<GrammarReading>& readings);

}  // namespace vellumora::vocabulary
