#pragma once
// Word extraction results per media item and explanation language: the candidates (merged across
// runs), which cues were analysed with which text, and which candidate became which card.
//
// Each operation checks its own pooled connection out; the two saves are one transaction each
// and keep nothing of a call that fails. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "card_content/extraction_records.hpp"
#include "core/result.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::card_content {

// The stored candidates in the order of first storage, each with only the occurrences whose cue
// still holds exactly the stored text (a candidate left without any is skipped, as is a row that
// does not read), with the card made from it.
[[nodiscard]] Result<std::vector<ExtractLoadItem>> load_extraction_candidates(
    const db::DbPool& pool, std::int64_t video_id, std::string_view explain_lang);

// A stored candidate of the same key keeps its fields and gains the new occurrences (by cue id
// and start), and takes the newest deck match; its row keeps its id, time and added card.
[[nodiscard]] Result<void> save_extraction_candidates(const db::DbPool& pool, std::int64_t video_id,
                                                      std::string_view lang,
                                                      std::string_view explain_lang,
                                                      const std::vector<Candidate>& candidates);

[[nodiscard]] Result<void> save_extraction_cues(const db::DbPool& pool, std::int64_t video_id,
                                                std::string_view explain_lang,
                                                const std::vector<ExtractCue>& cues);

// Succeeds also when no row matches.
[[nodiscard]] Result<void> mark_candidate_added(const db::DbPool& pool, std::int64_t video_id,
                                                std::string_view cand_key,
                                                std::string_view explain_lang,
                                                std::string_view card_id);

// The cues whose current text is the text they were analysed with.
[[nodiscard]] Result<std::vector<std::int64_t>> analyzed_cue_ids(const db::DbPool& pool,
                                                                 std::int64_t video_id,
                                                                 std::string_view explain_lang);

}  // namespace vellumora::card_content
