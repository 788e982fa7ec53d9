/*
 * Runs the SQL for decks, card types, review logs and single-card questions. Each function that
 * takes the pool gets its own connection, and TRY hands the first error straight back to the
 * caller. Writes that must succeed or fail together, deleting a deck and logging a review, open a
 * transaction and commit as their last step, so an early return leaves nothing behind. The yes/no
 * questions about a card share one helper that treats a missing row as an error and not as false.
 */
#include "vocabulary/decks.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json_writer.hpp"
#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/local_day.hpp"
#include "srs/queue_counts.hpp"
#include "srs/rewards.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

namespace {

// Runs a query that takes the card id as ?1 and yields one integer column, with nonzero meaning
// true. No row means no such card, reported as kNoRows so that callers can't mistake it for a
// plain "no".
Result<bool> one_flag(const db::DbPool& pool, std::string_view sql, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(sql));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return fail(kNoRows);
    return TRY(st->get_checked<std::int64_t>(0)) != 0;
}

}  // namespace

Result<std::vector<srs::DeckCount>> list_decks_with_due_at(const db::DbPool& pool,
                                                           std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    std::vector<srs::DeckCount> out;
    {
        // The outer SELECT has no FROM, so it gives exactly one row even when there are no cards,
        // and the entry for cards without a deck is present with zeros. The due condition is
        // spliced in as SQL text, and `now` is the one value bound.
        auto st = TRY(conn->prepare_cached(fmt::format(
            "SELECT (SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id IS NULL), (SELECT "
            "COUNT(*) FROM vocab_cards vc WHERE vc.deck_id IS NULL AND {})",
            srs::kVocabDueCondition)));
        TRY(st->bind_all(now));
        srs::DeckCount none;
        if (TRY(st->step())) {
            none.total = TRY(st->get_checked<std::int64_t>(0));
            none.due = TRY(st->get_checked<std::int64_t>(1));
        }
        out.push_back(std::move(none));
    }
    // The counts are subqueries and not a join, so a deck without cards still appears, with 0 and
    // 0. The table alias vc is the same as in the query above because both splice in the same
    // condition.
    auto st = TRY(conn->prepare_cached(fmt::format(
        "SELECT d.id, d.name, (SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id=d.id), "
        "(SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id=d.id AND {}) FROM vocab_decks d "
        "ORDER BY d.position, d.created_at",
        srs::kVocabDueCondition)));
    TRY(st->bind_all(now));
    while (TRY(st->step())) {
        srs::DeckCount d;
        d.id = TRY(st->get_checked_utf8<std::string>(0));
        d.name = TRY(st->get_checked_utf8<std::string>(1));
        d.total = TRY(st->get_checked<std::int64_t>(2));
        d.due = TRY(st->get_checked<std::int64_t>(3));
        out.push_back(std::move(d));
    }
    return out;
}

// A clock before the epoch is treated as time 0, so the due condition never sees a negative time.
Result<std::vector<srs::DeckCount>> list_decks_with_due(const db::DbPool& pool) {
    return list_decks_with_due_at(pool, std::max<std::int64_t>(now_ms(), 0));
}

Result<void> create_deck(const db::DbPool& pool, std::string_view id, std::string_view name,
                         std::int64_t created_at) {
    auto conn = TRY(db_conn(pool));
    std::int64_t position = 1;
    // A failed read is deliberately not passed on: position then stays 1 and the deck is still
    // created. With positions 1, 2 and 5 the new deck gets 6, so gaps are not refilled; in an
    // empty table COALESCE turns the NULL maximum into 0 and the result is 1.
    if (auto next = conn->query_scalar<std::int64_t>(
            "SELECT COALESCE(MAX(position), 0) + 1 FROM vocab_decks");
        next && *next) {
        position = **next;
    }
    TRY(conn->execute(
        "INSERT INTO vocab_decks (id, name, position, created_at) VALUES (?1,?2,?3,?4)", id, name,
        position, created_at));
    return {};
}

Result<void> rename_deck(const db::DbPool& pool, std::string_view id, std::string_view name) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE vocab_decks SET name = ?1 WHERE id = ?2", name, id));
    return {};
}

Result<void> delete_deck(const db::DbPool& pool, std::string_view id,
                         DeckSentenceCards& sentence_cards) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    TRY(conn->execute("UPDATE vocab_cards SET deck_id = NULL WHERE deck_id = ?1", id));
    // Gets the same connection, so its writes belong to this transaction. Both kinds of card let
    // go of the deck before its row is deleted, and an error at any step returns before the
    // commit.
    TRY(sentence_cards.release_deck_cards(*conn, id));
    TRY(conn->execute("DELETE FROM vocab_decks WHERE id = ?1", id));
    return tx.commit();
}

void write_json(JsonWriter& w, const CardType& t) {
    w.begin_object();
    w.member("id", t.id);
    w.member("name", t.name);
    w.member("builtin", t.builtin);
    w.end_object();
}

Result<std::vector<CardType>> list_card_types(const db::DbPool& pool) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT id, name, builtin FROM card_types ORDER BY position, created_at"));
    std::vector<CardType> out;
    while (TRY(st->step())) {
        out.push_back({TRY(st->get_checked_utf8<std::string>(0)),
                       TRY(st->get_checked_utf8<std::string>(1)),
                       TRY(st->get_checked<std::int64_t>(2)) != 0});
    }
    return out;
}

Result<void> log_review_in(db::Connection& conn, std::string_view card_id, std::string_view rating,
                           std::string_view learning_state, std::int64_t created_at) {
    TRY(conn.execute(
        "INSERT INTO review_logs (card_id, rating, learning_state, created_at, day) VALUES "
        "(?1,?2,?3,?4,?5)",
        card_id, rating, learning_state, created_at, srs::local_day_string(created_at)));
    // The row id ties the draw to the review just inserted. It must be read before any other
    // insert on this connection, which would replace it. An error here leaves the review row in
    // the caller's open transaction, so the caller has to roll back.
    return srs::maybe_grant_lucky_bonus(conn, "rev", conn.last_insert_rowid(), 5);
}

Result<void> log_review(const db::DbPool& pool, std::string_view card_id, std::string_view rating,
                        std::string_view learning_state, std::int64_t created_at) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    TRY(log_review_in(*conn, card_id, rating, learning_state, created_at));
    return tx.commit();
}

// The outer query reads from vocab_cards so that an unknown id gives no row and fails; NOT EXISTS
// alone would call it untouched. Both uses of ?1 share the single bound id.
Result<bool> card_is_untouched(const db::DbPool& pool, std::string_view card_id) {
    return one_flag(pool,
                    "SELECT NOT EXISTS (SELECT 1 FROM review_logs WHERE card_id = ?1) AND "
                    "learning_state = 'New' AND user_note IS NULL AND media_file IS NULL AND "
                    "audio_us_file IS NULL AND audio_uk_file IS NULL FROM vocab_cards WHERE "
                    "card_id = ?1",
                    card_id);
}

// One of the three is enough: a card with no deck, tags '[]' and no card type gives false, and the
// same card with tags '["a"]' gives true.
Result<bool> card_is_organized(const db::DbPool& pool, std::string_view card_id) {
    return one_flag(pool,
                    "SELECT deck_id IS NOT NULL OR tags NOT IN ('', '[]') OR card_type_id IS NOT "
                    "NULL FROM vocab_cards WHERE card_id = ?1",
                    card_id);
}

Result<std::string> card_entry_kind(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached("SELECT entry_kind FROM vocab_cards WHERE card_id = ?1"));
    TRY(st->bind_all(card_id));
    if (!TRY(st->step())) return fail(kNoRows);
    return st->get_checked_utf8<std::string>(0);
}

Result<std::optional<std::string>> card_entry_kind_if_analyzed(const db::DbPool& pool,
                                                               std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT entry_kind FROM vocab_cards WHERE card_id = ?1 AND analyzed_at IS NOT NULL"));
    TRY(st->bind_all(card_id));
    // A missing card and one with analyzed_at still NULL both end here, so the caller can't tell
    // them apart.
    if (!TRY(st->step())) return std::optional<std::string>{};
    return std::optional<std::string>{TRY(st->get_checked_utf8<std::string>(0))};
}

}  // namespace vellumora::vocabulary
