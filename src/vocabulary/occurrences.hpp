#pragma once
// The sentences in which a card's word occurs (vocab_occurrences): the primary occurrence (the
// card's own sentence, kept equal to the card row), the one-time backfill that gives older cards
// their primary occurrence, its grammatical features and their language from the media item, and
// the two readers.
//
// The functions that take a connection run on the caller's open connection, may run inside the
// caller's transaction and open none of their own; the first SQLite error is returned unchanged.
// One thread at a time per connection. The readers check one connection out of the pool; a
// column of the wrong type fails the whole read, an unreadable `features` text never does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/analysis_records.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

struct BackfillReport {
    std::int64_t occurrences_created = 0;  // cards given a primary occurrence
    std::int64_t features_mapped = 0;  // primary occurrences given features from the card's grammar
    std::int64_t lang_from_video = 0;  // cards given a language from their media item
};

// Brings the card's primary occurrence in line with the card: rewrites sentence, surface and
// span of an existing one (clearing its features when the sentence or the surface form changed,
// byte for byte), or inserts one with is_primary = 1 from the card's columns. A card that does
// not exist is no error and writes nothing.
[[nodiscard]] Result<void> sync_primary_occurrence(db::Connection& conn, std::string_view card_id);

// Gives every card without a primary occurrence one; fills the features of primary occurrences
// that have none from a single grammar reading of the card; sets lang (source 'video') of cards
// without a language from their media item. Running it again finds nothing to do.
[[nodiscard]] Result<BackfillReport> backfill_primary_occurrences(db::Connection& conn);

// One occurrence of a study card: {surface, sentence, sourceTitle, features, isPrimary}.
struct CardOccurrence {
    std::string surface;
    std::string sentence;
    std::optional<std::string> source_title;
    FeatureMap features;  // keys ascending; empty when none or unreadable
    bool is_primary = false;
};
void write_json(JsonWriter& w, const CardOccurrence& o);

// One row of vocab_occurrences; a span stored below 0 reads as 0.
struct VocabOccurrence {
    std::int64_t id = 0;
    std::string card_id;
    std::optional<std::int64_t> media_id;
    std::optional<std::int64_t> subtitle_id;
    std::optional<std::string> source_title;
    std::string sentence;
    std::string surface;
    std::uint64_t span_start = 0;
    std::uint64_t span_end = 0;
    std::optional<FeatureMap> features;
    bool is_primary = false;
};

// The occurrences of the given cards, grouped by card: primary first, then by ascending id.
// Cards without occurrences are absent. One statement per 500 ids on one connection; an empty
// list reads nothing.
[[nodiscard]] Result<std::unordered_map<std::string, std::vector<CardOccurrence>>>
occurrences_for_cards(const db::DbPool& pool, const std::vector<std::string>& card_ids);
// One card's occurrences, primary first, then by ascending id; empty when it has none.
[[nodiscard]] Result<std::vector<VocabOccurrence>> list_card_occurrences(const db::DbPool& pool,
                                                                         std::string_view card_id);

// "BackfillReport { occurrences_created: 1, features_mapped: 0, lang_from_video: 2 }".
[[nodiscard]] std::string debug_string(const BackfillReport& r);

}  // namespace vellumora::vocabulary
