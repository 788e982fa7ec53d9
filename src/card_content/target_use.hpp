#pragma once
// Whether an example sentence really uses a card's word (or the form it had in the source),
// allowing for inflection: English by crude stems over an irregular-form table, Japanese and
// Chinese (no spaces between words) by substring, every other language by word beginnings.
// Pure; safe from any thread (the irregular table is built once, on first use).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumora::card_content {

// `lang` is a two-letter content-language code; an unknown code is treated as English.
[[nodiscard]] bool sentence_uses_target(std::string_view lang, std::string_view sentence,
                                        std::string_view target_word,
                                        const std::optional<std::string>& surface_form);
[[nodiscard]] bool english_sentence_uses_target(std::string_view sentence,
                                                std::string_view target_word,
                                                const std::optional<std::string>& surface_form);

// The irregular base form, then the first suffix rule that fits ("studies" → "stud").
[[nodiscard]] std::string crude_stem(std::string_view word);
[[nodiscard]] std::optional<std::string> irregular_base_form(std::string_view word);

// NFC, then full lower-casing.
[[nodiscard]] std::string fold_for_match(std::string_view text);

// Runs of letters and apostrophes, apostrophes trimmed off each run, lower-cased.
[[nodiscard]] std::vector<std::string> english_words(std::string_view text);
// Runs of letters, unchanged.
[[nodiscard]] std::vector<std::string> letter_runs(std::string_view text);

}  // namespace vellumora::card_content
