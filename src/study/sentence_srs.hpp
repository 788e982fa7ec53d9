#pragma once
// The sentence card store: every statement on `sentence_cards` and `sentence_review_logs`, and
// the due rule that every count of due sentence cards uses.
//
// Only cards with status 'ready' are listed, counted or due; the operations on given card ids
// and the tag renaming and removal see every row. Operations that take the pool check one
// connection out for their duration; those that take a Connection run on the caller's connection
// inside its transaction. Failures are SQLite's errors with SQLite's text ("Query returned no
// rows" for a card id without a row). Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "srs/queue_counts.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::study {

// One card as the standard select list reads it (and as insert_sentence_card writes it).
struct SentenceCardRow {
    std::string card_id;
    std::optional<std::int64_t> video_id;
    std::string media_title;  // "" without a library item
    std::int64_t subtitle_id = 0;
    std::string text;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string source = "manual";
    std::optional<float> last_score;
    std::optional<float> stability;
    std::optional<float> difficulty;
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::string learning_state = "New";
    std::uint32_t current_step_index = 0;
    std::optional<std::int64_t> due_at_ms;
    std::int64_t created_at = 0;
    std::optional<std::string> clip_audio_path;
    std::optional<std::string> clip_image_path;
    std::string status = "ready";
    std::optional<std::string> segments_json;
    std::optional<std::string> context_audio_path;
    std::optional<std::string> context_text;
    std::optional<std::string> deck_id;
    std::optional<std::string> deck_name;  // none without a deck or when the deck row is gone
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::optional<std::int64_t> suspended_at;
    std::string card_kind = "shadowing";
};

// The memory state a rating writes.
struct SentenceCardSrsUpdate {
    std::optional<float> stability;
    std::optional<float> difficulty;
    std::uint32_t interval_days = 0;
    std::optional<std::int64_t> last_review_ms;
    std::string learning_state;
    std::uint32_t current_step_index = 0;
    std::int64_t due_at_ms = 0;
};

// A card of any status.
[[nodiscard]] Result<SentenceCardRow> sentence_card_get(const db::DbPool& pool,
                                                        std::string_view card_id);
[[nodiscard]] Result<SentenceCardRow> sentence_card_get(db::Connection& conn,
                                                        std::string_view card_id);
// Every ready card, suspended ones included, newest created_at first.
[[nodiscard]] Result<std::vector<SentenceCardRow>> sentence_cards_all(const db::DbPool& pool);
// (due now, ready cards).
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> sentence_card_counts(
    const db::DbPool& pool);
// The entry of the cards without a deck first, then every deck by position and creation time.
[[nodiscard]] Result<std::vector<srs::DeckCount>> sentence_deck_counts(const db::DbPool& pool);
// The deck's sentence cards move to no deck, on the caller's connection (a deck's deletion).
[[nodiscard]] Result<void> release_sentence_deck_cards(db::Connection& conn,
                                                       std::string_view deck_id);
// The cards due now by COALESCE(due_at_ms, last_review_ms, 0): with `default_only` only cards
// without a deck (whatever deck id is given), else those of `deck_id` when given, else all.
[[nodiscard]] Result<std::vector<SentenceCardRow>> sentence_cards_due_in_deck(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only);
// True when the subtitle already has a ready card that is not a drill card. A mining draft
// ('pending') does not count: one left behind by an interrupted mining must not block the line
// for good.
[[nodiscard]] Result<bool> count_cards_for_subtitle(db::Connection& conn, std::int64_t subtitle_id);
// "INSERT OR IGNORE" of the row's 23 stored columns; deck, note, tags and suspension take their
// defaults. An existing card id changes nothing and succeeds.
[[nodiscard]] Result<void> insert_sentence_card(const db::DbPool& pool, const SentenceCardRow& row);
[[nodiscard]] Result<void> insert_sentence_card(db::Connection& conn, const SentenceCardRow& row);
// The card's review logs stay. No row is no error.
[[nodiscard]] Result<void> delete_sentence_card(const db::DbPool& pool, std::string_view card_id);
// An unknown id changes nothing and succeeds.
[[nodiscard]] Result<void> update_sentence_card_srs(db::Connection& conn, std::string_view card_id,
                                                    const SentenceCardSrsUpdate& update);
[[nodiscard]] Result<void> update_sentence_card(const db::DbPool& pool, std::string_view card_id,
                                                std::string_view text,
                                                const std::optional<std::string>& note,
                                                const std::optional<std::string>& deck_id,
                                                std::string_view tags_json);
// One deferred transaction for the whole list; an empty list touches nothing.
[[nodiscard]] Result<void> set_sentence_cards_deck(const db::DbPool& pool,
                                                   const std::vector<std::string>& card_ids,
                                                   const std::optional<std::string>& deck_id);
[[nodiscard]] Result<void> set_sentence_cards_suspended(const db::DbPool& pool,
                                                        const std::vector<std::string>& card_ids,
                                                        bool suspended);
// The tag operations read and rewrite each card's tags in one immediate transaction per card, so
// a concurrent change of the same card is never lost; cards written before a failure stay
// written.
// Adds (or removes every copy of) the trimmed tag on the named cards; the number of cards
// changed. A card whose list is NULL or does not parse counts as having none.
[[nodiscard]] Result<std::int64_t> set_sentence_cards_tag(const db::DbPool& pool,
                                                          const std::vector<std::string>& card_ids,
                                                          std::string_view tag, bool add);
// Replaces `old_tag` by `new_tag` (keeping the first copy of each value) on every card, of any
// status, whose list holds it; cards whose list does not parse are left alone.
[[nodiscard]] Result<std::int64_t> rename_sentence_tag(const db::DbPool& pool,
                                                       std::string_view old_tag,
                                                       std::string_view new_tag);
[[nodiscard]] Result<std::int64_t> delete_sentence_tag(const db::DbPool& pool,
                                                       std::string_view tag);
// Writes one review log (its `day` the local day of created_at) and draws the lucky bonus
// (source "srev", base 5) in one "BEGIN IMMEDIATE" transaction.
[[nodiscard]] Result<void> insert_sentence_review_log(const db::DbPool& pool,
                                                      std::string_view card_id,
                                                      std::string_view rating,
                                                      std::string_view learning_state,
                                                      std::int64_t created_at);
// The same steps on the caller's connection, inside the caller's immediate transaction.
[[nodiscard]] Result<void> insert_sentence_review_log(db::Connection& conn,
                                                      std::string_view card_id,
                                                      std::string_view rating,
                                                      std::string_view learning_state,
                                                      std::int64_t created_at);

// A tag list as stored: a compact JSON array of strings; "[]" when it cannot be written.
[[nodiscard]] std::string tags_to_json(const std::vector<std::string>& tags);
// The list stored in a tags column; none when the text is not a JSON array of strings.
[[nodiscard]] std::optional<std::vector<std::string>> tags_from_json(std::string_view text);

}  // namespace vellumora::study
