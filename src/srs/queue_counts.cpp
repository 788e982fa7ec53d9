/*
 * Counts what was studied on a day and what is due now, then applies the daily limits to give the
 * numbers a queue shows. Both counts add up vocabulary and sentence cards by learning state,
 * within one deck, the cards without a deck, or all cards. Database errors are returned at once
 * through TRY, so a partly added total does not reach the caller.
 */
#include "srs/queue_counts.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/daily_allowance.hpp"
#include "srs/local_day.hpp"

namespace vellumora::srs {
namespace {

// The result is appended to an existing WHERE clause. Only the Deck kind uses ?2, so callers must
// bind the deck id second for that kind and leave it out for the others.
std::string deck_filter(const DeckScope& scope, std::string_view alias) {
    switch (scope.kind) {
        case DeckScope::Kind::NoDeck:
            return fmt::format(" AND {}.deck_id IS NULL", alias);
        case DeckScope::Kind::Deck:
            return fmt::format(" AND {}.deck_id = ?2", alias);
        case DeckScope::Kind::All:
            break;
    }
    return "";
}

std::uint32_t to_u32(std::int64_t n) {
    // Clamps at both ends, because a plain cast would wrap a count of 4294967296 to 0.
    if (n <= 0) return 0;
    return n > 0xFFFF'FFFFll ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(n);
}

// Runs a "state, COUNT(*)" statement and hands each row to `add`.
template <class F, class... A>
Result<void> each_state_count(db::Connection& conn, const std::string& sql, F&& add,
                              const A&... args) {
    auto st = TRY(conn.prepare_cached(sql));
    TRY(st->bind_all(args...));
    while (TRY(st->step())) add(st->get_text(0), to_u32(st->get_i64(1)));
    return {};
}

}  // namespace

DeckScope DeckScope::from_args(const std::optional<std::string>& deck_id, bool default_only) {
    // default_only wins even when a deck id is given as well.
    if (default_only) return DeckScope{Kind::NoDeck, {}};
    if (deck_id) return DeckScope{Kind::Deck, *deck_id};
    return DeckScope{};
}

void to_json(nlohmann::ordered_json& j, const DeckCount& d) {
    j = nlohmann::ordered_json::object();
    j["id"] = d.id ? nlohmann::ordered_json(*d.id) : nlohmann::ordered_json(nullptr);
    j["name"] = d.name;
    j["total"] = d.total;
    j["due"] = d.due;
}

void to_json(nlohmann::ordered_json& j, const QueueCounts& c) {
    j = nlohmann::ordered_json::object();
    j["new"] = c.new_cards;
    j["learning"] = c.learning;
    j["review"] = c.review;
}

Result<TodayCounts> count_reviews_on_day(const db::DbPool& pool, const DeckScope& scope,
                                         std::string_view day) {
    auto conn = TRY(db::db_conn(pool));
    TodayCounts out;
    auto add = [&](const std::string& state, std::uint32_t n) {
        // Logs in other states, such as Learning, are left out because daily_allowance charges
        // only new cards and reviews against the limits.
        if (state == "New") out.new_cards = sat_add(out.new_cards, n);
        if (state == "Review") out.review = sat_add(out.review, n);
    };
    for (auto [log, cards] : {std::pair{"review_logs", "vocab_cards"},
                              std::pair{"sentence_review_logs", "sentence_cards"}}) {
        // Without a deck there is no join, so a log counts even if its card row is gone. The
        // joined form below drops such logs, and it files a review under the deck the card is in
        // now.
        if (scope.kind == DeckScope::Kind::All) {
            TRY(each_state_count(
                *conn,
                fmt::format(
                    "SELECT l.learning_state, COUNT(*) FROM {} l WHERE l.day = ?1 GROUP BY 1", log),
                add, day));
            continue;
        }
        const std::string sql = fmt::format(
            "SELECT l.learning_state, COUNT(*) FROM {} l JOIN {} c ON c.card_id = l.card_id WHERE "
            "l.day = ?1{} GROUP BY 1",
            log, cards, deck_filter(scope, "c"));
        // The number of bound values has to match the placeholders that deck_filter put in the
        // text.
        if (scope.kind == DeckScope::Kind::Deck) {
            TRY(each_state_count(*conn, sql, add, day, scope.deck_id));
        } else {
            TRY(each_state_count(*conn, sql, add, day));
        }
    }
    return out;
}

Result<TodayCounts> count_reviews_today(const db::DbPool& pool, const DeckScope& scope) {
    return count_reviews_on_day(pool, scope, local_day_string(study_now_ms()));
}

Result<DueCounts> count_due_by_state(const db::DbPool& pool, const DeckScope& scope,
                                     std::int64_t now) {
    auto conn = TRY(db::db_conn(pool));
    DueCounts out;
    auto add = [&](const std::string& state, std::uint32_t n) {
        if (state == "New") {
            out.new_cards = sat_add(out.new_cards, n);
        } else if (state == "Learning" || state == "Relearning") {
            out.learning = sat_add(out.learning, n);
        } else {
            // Any state not named above counts as a review here, unlike in the day's log count,
            // which ignores it.
            out.review = sat_add(out.review, n);
        }
    };
    const std::string vocab =
        fmt::format("SELECT vc.learning_state, COUNT(*) FROM vocab_cards vc WHERE {}{} GROUP BY 1",
                    kVocabDueCondition, deck_filter(scope, "vc"));
    const std::string sentences = fmt::format(
        "SELECT sc.learning_state, COUNT(*) FROM sentence_cards sc WHERE {}{} GROUP BY 1",
        kSentenceDueRule, deck_filter(scope, "sc"));
    // The two statements share one accumulator, so 3 new words and 2 new sentences give 5 new
    // cards.
    for (const auto* sql : {&vocab, &sentences}) {
        if (scope.kind == DeckScope::Kind::Deck) {
            TRY(each_state_count(*conn, *sql, add, now, scope.deck_id));
        } else {
            TRY(each_state_count(*conn, *sql, add, now));
        }
    }
    return out;
}

Result<QueueCounts> queue_counts_with_limits(const db::DbPool& pool, const DeckScope& scope,
                                             const StudyLimits& limits) {
    // One instant is used for both due statements, so words and sentences are judged at the same
    // moment.
    const std::int64_t now = study_now_ms();
    const DueCounts due = TRY(count_due_by_state(pool, scope, now));
    const TodayCounts today = TRY(count_reviews_today(pool, scope));
    // All four counts have the same type, so the compiler would not notice a swap: new comes
    // before reviews, and today's counts before the due ones.
    const Allowance a =
        daily_allowance(limits, today.new_cards, today.review, due.new_cards, due.review);
    // Learning cards pass through unlimited; only the new and review numbers come from the
    // allowance.
    return QueueCounts{a.new_cards, due.learning, a.reviews};
}

}  // namespace vellumora::srs
