#pragma once
// Asking the model which lemmas of a word list are not vocabulary (names, pieces of multi-word
// terms, fillers, recognition errors): batches of 50, one plain request each, and a strict reading
// of each reply that keeps only lemmas of its own batch.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vellumora::card_content {

class AnalysisModel;

inline constexpr std::size_t kNonwordBatch = 50;

// Consecutive batches of at most `size` (0 counts as 1).
[[nodiscard]] std::vector<std::vector<std::string>> nonword_batches(
    const std::vector<std::string>& lemmas, std::size_t size);
[[nodiscard]] std::string nonword_prompt(const std::vector<std::string>& batch);
// The batch's lemmas (lower-cased) that the reply's JSON array names, in the reply's order.
[[nodiscard]] Result<std::vector<std::string>> parse_nonword_reply(
    std::string_view reply, const std::vector<std::string>& batch);
// Every batch in turn; the lemmas named, sorted and without repeats.
[[nodiscard]] Result<std::vector<std::string>> classify_nonwords(
    AnalysisModel& model, const std::vector<std::string>& lemmas);

}  // namespace vellumora::card_content
