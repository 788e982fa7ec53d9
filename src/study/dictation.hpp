#pragma once
// Dictation checking: typed text compared with the reference word by word (after Unicode
// normalisation, with 45 English contractions matched in both directions), labelled, scored in
// per cent and turned into a suggested rating. Pure; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::study {

// The alignment keeps (n + 1) × (m + 1) counts for n reference and m typed words; longer texts
// are refused before any work, so a pasted book cannot take the memory and the time.
inline constexpr std::uint64_t kMaxDictationCells = 4'000'000;

enum class TokenStatus { Correct, Wrong, Missing, Extra };
[[nodiscard]] std::string_view token_status_name(TokenStatus s);

struct DictationToken {
    std::optional<std::string> ref;    // none for an extra word
    std::optional<std::string> typed;  // none for a missing word
    TokenStatus status = TokenStatus::Correct;
};
// {"ref","typed","status"}, as command results carry it.
void to_json(nlohmann::ordered_json& j, const DictationToken& t);

struct DictationCheck {
    float accuracy_score = 0;
    std::vector<DictationToken> tokens;
    std::string suggested_rating;
};
// {"accuracyScore","tokens","suggestedRating"}.
void to_json(nlohmann::ordered_json& j, const DictationCheck& c);

struct DictationResult {
    std::int64_t id = 0;
    float accuracy_score = 0;
    std::vector<DictationToken> tokens;
};
// {"id","accuracy_score","tokens"}.
void to_json(nlohmann::ordered_json& j, const DictationResult& r);

// The words of a text in order: split at Unicode white space and at - ‐ ‑ – —; each piece trimmed
// to its first letter, number or apostrophe and its last such character or trailing combining
// mark; then NFC, apostrophes ’ ‘ ʼ as ', every other character but letters, numbers and '
// removed, and the full lower-case mapping. Pieces with nothing kept give no word.
[[nodiscard]] std::vector<std::string> normalize_dictation_words(std::string_view text);

// The word-by-word comparison in reading order. Fails with "dictation text too long ({n} × {m}
// words)" when the alignment would exceed kMaxDictationCells.
[[nodiscard]] Result<std::vector<DictationToken>> dictation_word_diff(std::string_view reference,
                                                                      std::string_view typed);
// Correct words over words with a reference, × 100, in single precision; 0 without any.
[[nodiscard]] float dictation_accuracy(const std::vector<DictationToken>& tokens);
// "Easy" from 100, "Good" from 90, "Hard" from 70, else "Again".
[[nodiscard]] std::string_view rating_for_accuracy(float accuracy);
[[nodiscard]] Result<DictationCheck> dictation_suggested_rating(std::string_view reference,
                                                                std::string_view typed);

// The stored word-diff document: {"tokens":[{"ref","status","typed"},...]} with each object's
// keys in alphabetical order. Fails only on text that is not UTF-8.
[[nodiscard]] Result<std::string> word_diff_document(const std::vector<DictationToken>& tokens);

}  // namespace vellumora::study
