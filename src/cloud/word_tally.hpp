#pragma once
// The dictation word tally: over stored dictation attempts, how often each word was left out,
// got wrong or typed where it did not belong. Each attempt's word-by-word comparison is a JSON
// object {"tokens":[{"status":..., "ref"/"reference":..., "typed":...}, ...]}.
//
// Pure functions; malformed comparisons add nothing and never fail. Safe from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vellumora::cloud {

struct DictationWordCounts {
    std::uint32_t missing = 0;
    std::uint32_t wrong = 0;
    std::uint32_t extra = 0;
    bool operator==(const DictationWordCounts&) const = default;
};

// Keyed by the word in lower case (full Unicode mapping, nothing else done to it). Only words
// with a count above zero are present; the order carries no meaning.
using DictationTally = std::unordered_map<std::string, DictationWordCounts>;

// Adds one attempt's comparison text (its `word_diff_json`) to the tally: "missing" and "wrong"
// count the expected word ("ref", or "reference" only when "ref" is absent altogether), "extra"
// counts the typed word; any other status, or a word that is not a string, counts nothing.
void add_dictation_attempt(DictationTally& tally, std::string_view word_diff_json);

// The tally of every attempt's comparison text, in order.
[[nodiscard]] DictationTally tally_dictation_words(std::span<const std::string_view> word_diffs);

// Full Unicode lower-casing of UTF-8 text ("İ" becomes "i̇", a word-final "Σ" becomes "ς").
// Ill-formed bytes are kept as they are.
[[nodiscard]] std::string unicode_lower(std::string_view text);

}  // namespace vellumora::cloud
