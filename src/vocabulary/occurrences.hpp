#pragma once
// The primary occurrence of a vocabulary card (its own sentence, kept equal to the card row) and
// the one-time backfill that gives older cards their primary occurrence, its grammatical
// features and their language from the media item.
//
// These take the caller's open connection, may run inside the caller's transaction and open none
// of their own; the first SQLite error is returned unchanged. One thread at a time per
// connection.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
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

// "BackfillReport { occurrences_created: 1, features_mapped: 0, lang_from_video: 2 }".
[[nodiscard]] std::string debug_string(const BackfillReport& r);

}  // namespace vellumora::vocabulary
