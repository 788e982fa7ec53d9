#pragma once
// The words of a text as the lexical measures count them, and the same words as numbers for the
// measures that walk them. Pure functions, safe from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::language_metrics {

// The tokens of `text`, in text order, duplicates kept: stage directions in brackets ("[Music]",
// "(laughs)": only word characters and white space between the brackets) become a space, the
// rest is split at the default word boundaries of Unicode, pieces without a letter or digit are
// dropped, each word is lower-cased whole, and words without a letter (numbers such as "2024" or
// "3.14") are dropped. Ill-formed UTF-8 is read as U+FFFD.
[[nodiscard]] std::vector<std::string> tokenize(std::string_view text);

// Tokens as numbers: equal tokens (exactly equal lower-cased texts) share a number, numbered
// from 0 in the order of their first use, so `types` is the number of distinct tokens.
struct TokenIds {
    std::vector<std::uint32_t> ids;
    std::size_t types = 0;
};
[[nodiscard]] TokenIds intern_tokens(const std::vector<std::string>& tokens);

}  // namespace vellumora::language_metrics
