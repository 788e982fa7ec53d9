/*
 * Keeps the queue of cards waiting for an example sentence in a table, with inserts that are safe
 * to repeat. Both listings go through one helper and differ only in their SQL.
 */
#include "vocabulary/example_queue.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "vocabulary/vocab_card.hpp"

namespace vellumora::vocabulary {

namespace {

// Expects SQL that takes the media id as ?1 and yields the card id as its first column; the result
// keeps the query's order.
Result<std::vector<std::string>> ids(const db::DbPool& pool, std::string_view sql,
                                     std::int64_t media_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached(sql));
    TRY(st->bind_all(media_id));
    std::vector<std::string> out;
    while (TRY(st->step())) out.push_back(TRY(st->get_checked_utf8<std::string>(0)));
    return out;
}

}  // namespace

Result<std::uint64_t> enqueue_example_cards(const db::DbPool& pool, std::int64_t media_id,
                                            const std::vector<std::string>& card_ids,
                                            std::int64_t queued_at) {
    if (card_ids.empty()) return std::uint64_t{0};
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    auto st = TRY(conn->prepare_cached(
        "INSERT OR IGNORE INTO vocab_example_queue (card_id, media_id, enqueued_at) VALUES (?1, "
        "?2, ?3)"));
    std::uint64_t inserted = 0;
    for (const auto& id : card_ids) {
        // SQLite refuses new bindings on a statement that has been stepped, so it is reset before
        // each round.
        st->reset();
        TRY(st->bind_all(id, media_id, queued_at));
        TRY(st->run());
        // An ignored insert reports 0 changes, so only new rows add up. For the ids a, b, a with b
        // already queued the total is 1.
        inserted += static_cast<std::uint64_t>(conn->changes());
    }
    TRY(tx.commit());
    return inserted;
}

Result<std::vector<std::string>> example_queue_for_media(const db::DbPool& pool,
                                                         std::int64_t media_id) {
    // Cards from one enqueue call share their time, so the card id settles their order and
    // repeated reads agree.
    return ids(pool,
               "SELECT card_id FROM vocab_example_queue WHERE media_id = ?1 ORDER BY enqueued_at "
               "ASC, card_id ASC",
               media_id);
}

Result<std::vector<std::string>> cards_without_sentence(const db::DbPool& pool,
                                                        std::int64_t media_id) {
    return ids(pool,
               "SELECT card_id FROM vocab_cards WHERE media_id = ?1 AND generated_sentence IS "
               "NULL ORDER BY created_at ASC",
               media_id);
}

Result<void> dequeue_example_card(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("DELETE FROM vocab_example_queue WHERE card_id = ?1", card_id));
    return {};
}

}  // namespace vellumora::vocabulary
