#pragma once
// Mining: many words of one media item become cards at once, each on the longest cue in which
// one of the item's word tokens has it as lemma. Words already carded (on this item, or analysed
// in the same study language anywhere) and words without tokens are skipped. Safe from any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/card_creation.hpp"
#include "vocabulary/card_records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::lexicon {

// The subtitle id of the chosen occurrence: the longest cue text (characters), then the earlier
// token, then the later row; none for no candidates.
[[nodiscard]] std::optional<std::int64_t> best_occurrence(
    const std::vector<const vocabulary::LemmaTokenCue*>& candidates);

// A failed insert costs only its word (logged to standard error, counted as skipped). Each new
// card gives `wake`, the analysis worker's signal.
[[nodiscard]] Result<vocabulary::BulkAddResult> mine_words(
    const db::DbPool& pool, std::int64_t video_id, const std::vector<std::string>& words,
    const std::optional<std::string>& card_type, vocabulary::AnalysisWake& wake);

}  // namespace vellumora::lexicon
