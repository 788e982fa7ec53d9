/*
 * Answers the study queue's questions about vocabulary with counting queries over vocab_cards and
 * vocab_decks. Due counts share one SQL condition and bind the current study time as the first
 * parameter, so each query sees a single "now". Each method takes its own connection from the
 * pool. Two of them pass a failure on to the caller, while the plain count turns it into zeros.
 */
#include "study/vocab_queue_source.hpp"

#include <fmt/format.h>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "study/clock.hpp"
#include "study/queue_counts.hpp"

namespace vellumora::study {

Result<std::vector<VocabQueueCard>> BuiltinVocabQueueSource::all_due_cards(
    const std::optional<std::string>& deck_id, bool default_only) {
    const DeckScope scope = DeckScope::from_args(deck_id, default_only);
    const std::int64_t now = study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    // The scope chooses the end of the WHERE clause: cards without a deck, cards of one deck, or
    // nothing further. The time is bound first, so the deck id has to be ?2.
    const std::string sql =
        fmt::format("SELECT COUNT(*) FROM vocab_cards vc WHERE {}{}", kVocabDueCondition,
                    scope.kind == DeckScope::Kind::NoDeck ? " AND vc.deck_id IS NULL"
                    : scope.kind == DeckScope::Kind::Deck ? " AND vc.deck_id = ?2"
                                                          : "");
    // The deck id is bound only for the Deck scope, because the other two texts have no ?2 to
    // receive it.
    const auto due = scope.kind == DeckScope::Kind::Deck
                         ? TRY(conn->query_scalar<std::int64_t>(sql, now, scope.deck_id))
                         : TRY(conn->query_scalar<std::int64_t>(sql, now));
    if (due.value_or(0) > 0) return fail(kVocabStudyUnavailable);
    return std::vector<VocabQueueCard>{};
}

std::pair<std::int64_t, std::int64_t> BuiltinVocabQueueSource::count_all_cards() {
    // The return type cannot carry an error, so a failed connection is answered here instead of
    // being passed on with TRY.
    auto conn = db::db_conn(pool);
    if (!conn) return {0, 0};
    const auto due = (*conn)->query_scalar<std::int64_t>(
        fmt::format("SELECT COUNT(*) FROM vocab_cards vc WHERE {}", kVocabDueCondition),
        study_now_ms());
    const auto total = (*conn)->query_scalar<std::int64_t>("SELECT COUNT(*) FROM vocab_cards");
    // Each count falls back on its own: if the due query fails and 12 cards exist, the answer is
    // {0, 12}.
    return {due ? due->value_or(0) : 0, total ? total->value_or(0) : 0};
}

Result<std::vector<DeckCount>> BuiltinVocabQueueSource::list_decks_with_due() {
    const std::int64_t now = study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    std::vector<DeckCount> out;
    // Two scalar subqueries without an outer FROM give exactly one row, holding zeros when no card
    // lacks a deck.
    auto st = TRY(conn->prepare_cached(fmt::format(
        "SELECT (SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id IS NULL), (SELECT COUNT(*) "
        "FROM vocab_cards vc WHERE vc.deck_id IS NULL AND {})",
        kVocabDueCondition)));
    TRY(st->bind_all(now));
    DeckCount loose;
    if (TRY(st->step())) {
        loose.total = st->get_i64(0);
        loose.due = st->get_i64(1);
    }
    // Added even when its counts are 0, so a successful answer has at least this entry and it
    // comes before the named decks.
    out.push_back(std::move(loose));
    auto decks = TRY(conn->query_rows(
        fmt::format("SELECT d.id, d.name, (SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id = "
                    "d.id), (SELECT COUNT(*) FROM vocab_cards vc WHERE vc.deck_id = d.id AND {}) "
                    "FROM vocab_decks d ORDER BY d.position, d.created_at",
                    kVocabDueCondition),
        [](const db::Statement& row) {
            // The values fill DeckCount by position, so the SELECT must keep the order id, name,
            // total, due.
            return DeckCount{row.get_text(0), row.get_text(1), row.get_i64(2), row.get_i64(3)};
        },
        now));
    for (auto& d : decks) out.push_back(std::move(d));
    return out;
}

}  // namespace vellumora::study
