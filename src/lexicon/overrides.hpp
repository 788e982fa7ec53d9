#pragma once
// The learner's word marks (`word_overrides`): one state per (lemma, part of speech), lemmas
// stored lower-cased in full, parts of speech exactly as given ("" covers every part of speech).
// Each operation checks one pooled connection out. Safe from any thread.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/command_records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::lexicon {

using WordKey = std::pair<std::string, std::string>;  // (lemma, pos)

// The excluded words ordered by lemma (byte order).
[[nodiscard]] Result<std::vector<WordKey>> excluded_words(const db::DbPool& pool);
// Every mark with a known state, keyed exactly as stored; rows of another state are left out.
[[nodiscard]] Result<std::map<WordKey, vocabulary::WordState>> word_overrides_map(
    const db::DbPool& pool);
[[nodiscard]] Result<void> set_word_override(const db::DbPool& pool, std::string_view lemma,
                                             std::string_view pos, vocabulary::WordState state);
[[nodiscard]] Result<void> clear_word_override(const db::DbPool& pool, std::string_view lemma,
                                               std::string_view pos);
// All rows in one transaction with one time stamp (a row without state clears); all or
// nothing. The number of rows given.
[[nodiscard]] Result<std::int64_t> set_word_overrides_bulk(
    const db::DbPool& pool, const std::vector<vocabulary::WordMarkRow>& rows);

}  // namespace vellumora::lexicon
