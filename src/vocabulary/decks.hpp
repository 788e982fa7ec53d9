#pragma once
// The three small tables around the cards and four one-row questions about a card: decks (listed
// with their card and due counts, made, renamed, deleted), card types (listed), review logs (one
// row per rating, with its chance of a lucky bonus), and whether a card is untouched, organised,
// and its entry kind.
//
// Each operation checks one pooled connection out; errors are SQLite's texts. Safe from any
// thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "srs/queue_counts.hpp"

namespace vellumora {
class JsonWriter;
}

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::vocabulary {

// The deck list: first the cards without a deck (no id, name ""), then every deck by position and
// creation time, each with its vocabulary cards and those of them due at `now_ms`.
[[nodiscard]] Result<std::vector<srs::DeckCount>> list_decks_with_due_at(const db::DbPool& pool,
                                                                         std::int64_t now_ms);
[[nodiscard]] Result<std::vector<srs::DeckCount>> list_decks_with_due(const db::DbPool& pool);

// A deck after all others (position = the largest + 1; 1 when there are none or the largest
// cannot be read). A taken id fails with SQLite's constraint error.
[[nodiscard]] Result<void> create_deck(const db::DbPool& pool, std::string_view id,
                                       std::string_view name, std::int64_t created_at);
// An unknown id changes nothing.
[[nodiscard]] Result<void> rename_deck(const db::DbPool& pool, std::string_view id,
                                       std::string_view name);
// What deleting a deck asks of the sentence cards' area, inside the deletion's transaction: its
// cards of the deck move to no deck. The study area registers it as a state object; a failure
// rolls the deletion back.
class DeckSentenceCards {
  public:
    virtual ~DeckSentenceCards() = default;
    [[nodiscard]] virtual Result<void> release_deck_cards(db::Connection& conn,
                                                          std::string_view deck_id) = 0;
};

// In one transaction: the deck's vocabulary and sentence cards move to no deck, then the deck
// row goes. An unknown id succeeds.
[[nodiscard]] Result<void> delete_deck(const db::DbPool& pool, std::string_view id,
                                       DeckSentenceCards& sentence_cards);

// {id, name, builtin}.
struct CardType {
    std::string id;
    std::string name;
    bool builtin = false;
};
void write_json(JsonWriter& w, const CardType& t);
// By position, then creation time.
[[nodiscard]] Result<std::vector<CardType>> list_card_types(const db::DbPool& pool);

// One review row (its day the local date of `created_at`) and the lucky-bonus draw for it, on
// the caller's connection inside the caller's "BEGIN IMMEDIATE" transaction.
[[nodiscard]] Result<void> log_review_in(db::Connection& conn, std::string_view card_id,
                                         std::string_view rating, std::string_view learning_state,
                                         std::int64_t created_at);
// The same in a transaction of its own: a failing bonus leaves no review row either.
[[nodiscard]] Result<void> log_review(const db::DbPool& pool, std::string_view card_id,
                                      std::string_view rating, std::string_view learning_state,
                                      std::int64_t created_at);

// Never rated, still New, and without note, picture, clip or pronunciation audio. A missing card
// fails with "Query returned no rows".
[[nodiscard]] Result<bool> card_is_untouched(const db::DbPool& pool, std::string_view card_id);
// In a deck, tagged (tags other than "" and "[]") or given a card type. A missing card fails.
[[nodiscard]] Result<bool> card_is_organized(const db::DbPool& pool, std::string_view card_id);
// The stored entry kind; a missing card fails.
[[nodiscard]] Result<std::string> card_entry_kind(const db::DbPool& pool, std::string_view card_id);
// The entry kind once the card's analysis was confirmed; none before, or for a missing card.
[[nodiscard]] Result<std::optional<std::string>> card_entry_kind_if_analyzed(
    const db::DbPool& pool, std::string_view card_id);

}  // namespace vellumora::vocabulary
