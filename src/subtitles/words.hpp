#pragma once
// The word timings of library items (table `words`, times in whole milliseconds): replacing all
// words of an item or those of one time range, listing, retiming and deleting single words, and
// whether an item has prosody results.
//
// Every operation checks one connection out with db_conn for its whole run. The two writers run
// in one deferred transaction and leave the item's words as they were on failure; the others are
// single statements (delete_word_row reads, then deletes). A missing word or item is no error,
// except where said. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "subtitles/records.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::subtitles {

// One word handed to the writers; times in seconds.
struct WordInput {
    std::string text;
    double start = 0;
    double end = 0;
    float confidence = 0;
    std::optional<std::string> prosody_json;
};

// Seconds as stored milliseconds: × 1000, rounded half away from zero, saturating at the 64-bit
// limits; NaN gives 0 (1.0625 s is 1063).
[[nodiscard]] std::int64_t seconds_to_ms(double seconds);

// Deletes every word of the item and inserts `words` in order, in one transaction.
[[nodiscard]] Result<void> replace_words(const db::DbPool& pool, std::int64_t video_id,
                                         const std::vector<WordInput>& words);
// Deletes the item's words that overlap [start_ms, end_ms) (end_time > start and start_time <
// end; a word that only touches the range stays) and inserts `words` unclipped, in one
// transaction.
[[nodiscard]] Result<void> replace_words_in_range(const db::DbPool& pool, std::int64_t video_id,
                                                  std::int64_t start_ms, std::int64_t end_ms,
                                                  const std::vector<WordInput>& words);
// The item's words by start time (equal starts in no set order); empty for a missing item.
[[nodiscard]] Result<std::vector<WordTiming>> select_words_for_video(const db::DbPool& pool,
                                                                     std::int64_t video_id);
// Stores both times unchanged (no order check).
[[nodiscard]] Result<void> update_word_timing_row(const db::DbPool& pool, std::int64_t word_id,
                                                  std::int64_t start_ms, std::int64_t end_ms);

struct DeletedWord {
    std::int64_t video_id = 0;
    std::string text;
};
// Reads the word, then deletes it; a missing word is "Query returned no rows".
[[nodiscard]] Result<DeletedWord> delete_word_row(const db::DbPool& pool, std::int64_t word_id);
// Whether any word of the item carries a prosody result.
[[nodiscard]] Result<bool> has_prosody_words_query(const db::DbPool& pool, std::int64_t video_id);

}  // namespace vellumora::subtitles
