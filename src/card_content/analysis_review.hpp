#pragma once
// The learner's side of card analysis: a card's proposal beside the existing entry of its lemma,
// the check of a hand-edited lemma, the confirmation (new entry, separate homograph, or folding
// into the entry) with where the analysis came from, confirming many proposals at once, and
// rejecting proposals. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"
#include "vocabulary/analysis_store.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::card_content {

struct ConfirmManyResult {
    std::uint64_t confirmed = 0;
    std::vector<std::string> skipped;
    std::uint64_t to_merge = 0;
};
void write_json(JsonWriter& w, const ConfirmManyResult& r);

// "new", "separate", or "attach" with a target; anything else fails with "unknown decision: ".
[[nodiscard]] Result<vocabulary::AnalysisDecision> parse_decision(
    std::string_view decision, const std::optional<std::string>& attach_to);

// "llm" when the proposal equals the submitted analysis in all six fields, else "user".
[[nodiscard]] std::string edit_provenance(const vocabulary::Analysis& submitted,
                                          const std::optional<vocabulary::Analysis>& proposal);

// The base card (homograph 0) of the entry in `lang`, other than `card_id`.
[[nodiscard]] Result<std::optional<vocabulary::ExistingCardRef>> find_existing_entry(
    const db::DbPool& pool, std::string_view lang, std::string_view lemma, std::string_view upos,
    std::string_view card_id);

[[nodiscard]] Result<vocabulary::AnalysisView> analysis_view(const db::DbPool& pool,
                                                             std::string_view card_id);
[[nodiscard]] Result<vocabulary::AnalysisMatch> analysis_match(const db::DbPool& pool,
                                                               std::string_view card_id,
                                                               std::string_view lemma,
                                                               std::string_view upos);
[[nodiscard]] Result<vocabulary::FoldResult> confirm_analysis(
    const db::DbPool& pool, std::string_view card_id, vocabulary::Analysis analysis,
    std::string_view decision, const std::optional<std::string>& attach_to);
[[nodiscard]] Result<ConfirmManyResult> confirm_many_analyses(const db::DbPool& pool,
                                                              const std::vector<std::string>& ids);

}  // namespace vellumora::card_content
