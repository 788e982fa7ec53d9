#pragma once
// How every vocabulary card comes into the store: insert_vocab_card (whoever made the card: a
// word picked from a cue, a word typed by hand, the bulk add, the card tool of scheduled runs),
// insert_manual_card for a word typed in by hand, the lookups creators run first, the deck and
// origin stamps set right after, and the token lookup that anchors bulk-added words to cues.
//
// Every operation but card_word_exists checks one pooled connection out for its run; none opens a
// transaction. Errors are SQLite's texts (or the checkout's). Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vocabulary/target_span.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

class AnalysisWake;

// Inserts `card` with "INSERT OR IGNORE" (a taken card id, or a taken media item, target word and
// cue, inserts nothing and is no error). A card without `lang` gets the language resolve_card_lang
// finds (source "video" or "detected"; none leaves both NULL); a card with `lang` keeps it and its
// source as given. The state written is "proposed" only when the card says so and carries a
// proposal, else "pending" with no proposal. The row and the card's primary occurrence are
// written in one "BEGIN IMMEDIATE" transaction (a failure of either writes nothing and is
// returned); after the commit a pending card gives `wake`, the analysis worker's signal. True when
// the row was inserted.
[[nodiscard]] Result<bool> insert_vocab_card(const db::DbPool& pool, const VocabCard& card,
                                             AnalysisWake& wake);

struct CardCreation {
    std::string card_id;
    bool created = false;
};

// A card typed in by hand, filed under the notebook item ("My Words", cue 0): an existing card
// of that word comes back with created false and nothing changes (note, deck and type are not
// applied). Otherwise a new card: note kept when it holds anything but white space (untrimmed),
// card type "classic" stored as none, state "pending", then the deck when one is given. When
// another creation took the word between the check and the insert, that card comes back with
// created false.
[[nodiscard]] Result<CardCreation> insert_manual_card(
    const db::DbPool& pool, const TargetSpan& span, const std::string& sentence,
    const std::optional<std::string>& user_note, const std::optional<std::string>& deck_id,
    const std::optional<std::string>& card_type_id, AnalysisWake& wake);

// The id of the card of that media item, target word (exact, case-sensitive) and cue.
[[nodiscard]] Result<std::optional<std::string>> find_card_id(const db::DbPool& pool,
                                                              std::int64_t media_id,
                                                              std::string_view target_word,
                                                              std::int64_t subtitle_id);

// On the caller's connection: whether a card other than `card_id` holds that word on that cue.
[[nodiscard]] Result<bool> card_word_exists(db::Connection& conn, std::int64_t media_id,
                                            std::int64_t subtitle_id, std::string_view target_word,
                                            std::string_view card_id);

// Stamps the scheduled job that made the card; the number of rows changed (0: no such card).
[[nodiscard]] Result<std::int64_t> set_card_origin_job(const db::DbPool& pool,
                                                       std::string_view card_id,
                                                       std::string_view job_id);

// Sets a card's deck (none: no deck); an unknown card changes nothing.
[[nodiscard]] Result<void> set_card_deck(const db::DbPool& pool, std::string_view card_id,
                                         const std::optional<std::string>& deck_id);

// A word token of a media item joined with its cue.
struct LemmaTokenCue {
    std::string lemma;  // lower-cased by the query (ASCII folding)
    std::int64_t subtitle_id = 0;
    std::string text;  // the cue's text
    std::int64_t start_ms = 0;
    std::string surface;
    double start_time = 0;  // the cue's start, seconds
    double end_time = 0;
};

// The tokens of `video_id` whose lemma, lower-cased by SQL, equals one of `words` lower-cased in
// full, with their cues, in the database's order. No words: an empty list without a query.
[[nodiscard]] Result<std::vector<LemmaTokenCue>> lemma_token_cues(
    const db::DbPool& pool, std::int64_t video_id, const std::vector<std::string>& words);

}  // namespace vellumora::vocabulary
