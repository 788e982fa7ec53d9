/*
 * Holds the SQL for stored sentence cards, their tags and their review log. Whole cards are read
 * through one shared SELECT whose column order read_card relies on; callers append only conditions
 * and an order. Functions given a Connection work inside whatever transaction the caller has open,
 * while those given a pool check out a connection themselves. Tags are a JSON array in a text
 * column, so changing one means reading, decoding, editing and rewriting the list, which
 * retag_card does one card at a time.
 */
#include "study/sentence_srs.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/text.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "srs/rewards.hpp"

namespace vellumora::study {
namespace {

using db::Connection;
using db::Statement;
using db::Transaction;

// read_card takes these columns by position, 0 to 28, so a column added in the middle shifts every
// index after it. The left joins keep cards whose video or deck has no row: the title is then
// empty and the deck name null. Conditions appended later refer to the table as sc.
constexpr std::string_view kSelectCards =
    "SELECT sc.card_id, sc.video_id, COALESCE(v.title,''), sc.subtitle_id, sc.text, sc.start_ms, "
    "sc.end_ms, sc.source, sc.last_score, sc.stability, sc.difficulty, sc.interval_days, "
    "sc.last_review_ms, sc.learning_state, sc.current_step_index, sc.due_at_ms, sc.created_at, "
    "sc.clip_audio_path, sc.clip_image_path, sc.status, sc.segments_json, "
    "sc.context_audio_path, sc.context_text, sc.deck_id, d.name, sc.note, sc.tags, "
    "sc.suspended_at, sc.card_kind FROM sentence_cards sc LEFT JOIN videos v ON v.id = "
    "sc.video_id LEFT JOIN vocab_decks d ON d.id = sc.deck_id";

// The first column that fails to read ends the row with its error, and through read_cards it fails
// the whole list.
Result<SentenceCardRow> read_card(const Statement& st) {
    SentenceCardRow r;
    r.card_id = TRY(st.get_checked<std::string>(0));
    r.video_id = TRY(st.get_checked<std::optional<std::int64_t>>(1));
    r.media_title = TRY(st.get_checked<std::string>(2));
    r.subtitle_id = TRY(st.get_checked<std::int64_t>(3));
    r.text = TRY(st.get_checked<std::string>(4));
    r.start_ms = TRY(st.get_checked<std::int64_t>(5));
    r.end_ms = TRY(st.get_checked<std::int64_t>(6));
    r.source = TRY(st.get_checked<std::string>(7));
    r.last_score = TRY(st.get_checked<std::optional<float>>(8));
    r.stability = TRY(st.get_checked<std::optional<float>>(9));
    r.difficulty = TRY(st.get_checked<std::optional<float>>(10));
    // Read as 64 bits and narrowed. The writers below widen the same field from 32 bits, so what
    // they store fits.
    r.interval_days = static_cast<std::uint32_t>(TRY(st.get_checked<std::int64_t>(11)));
    r.last_review_ms = TRY(st.get_checked<std::optional<std::int64_t>>(12));
    // A null state reads as New; a null status and a null kind get their defaults below in the
    // same way.
    r.learning_state = TRY(st.get_checked<std::optional<std::string>>(13)).value_or("New");
    r.current_step_index = static_cast<std::uint32_t>(TRY(st.get_checked<std::int64_t>(14)));
    r.due_at_ms = TRY(st.get_checked<std::optional<std::int64_t>>(15));
    r.created_at = TRY(st.get_checked<std::int64_t>(16));
    r.clip_audio_path = TRY(st.get_checked<std::optional<std::string>>(17));
    r.clip_image_path = TRY(st.get_checked<std::optional<std::string>>(18));
    r.status = TRY(st.get_checked<std::optional<std::string>>(19)).value_or("ready");
    r.segments_json = TRY(st.get_checked<std::optional<std::string>>(20));
    r.context_audio_path = TRY(st.get_checked<std::optional<std::string>>(21));
    r.context_text = TRY(st.get_checked<std::optional<std::string>>(22));
    r.deck_id = TRY(st.get_checked<std::optional<std::string>>(23));
    r.deck_name = TRY(st.get_checked<std::optional<std::string>>(24));
    r.note = TRY(st.get_checked<std::optional<std::string>>(25));
    const auto tags = TRY(st.get_checked<std::optional<std::string>>(26));
    // A tag list that does not parse shows as no tags instead of failing the card; the stored text
    // is left as it is.
    if (tags) r.tags = tags_from_json(*tags).value_or(std::vector<std::string>{});
    r.suspended_at = TRY(st.get_checked<std::optional<std::int64_t>>(27));
    r.card_kind = TRY(st.get_checked<std::optional<std::string>>(28)).value_or("shadowing");
    return r;
}

// The query must select the columns of kSelectCards, and the arguments are bound in the order
// given, the first as ?1.
template <class... A>
Result<std::vector<SentenceCardRow>> read_cards(Connection& conn, const std::string& sql,
                                                const A&... args) {
    auto st = TRY(conn.prepare_cached(sql));
    TRY(st->bind_all(args...));
    std::vector<SentenceCardRow> out;
    while (TRY(st->step())) out.push_back(TRY(read_card(*st)));
    return out;
}

// Runs `update` once per id inside one transaction, the statement prepared once.
template <class V>
Result<void> update_each(const db::DbPool& pool, const std::vector<std::string>& card_ids,
                         std::string_view sql, const V& value) {
    // Nothing to do, so no connection is taken from the pool.
    if (card_ids.empty()) return {};
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    auto st = TRY(conn->prepare_cached(sql));
    for (const auto& id : card_ids) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        st->reset();
        // The query must therefore use ?1 for the shared value and ?2 for the card id.
        TRY(st->bind_all(value, id));
        TRY(st->run());
    }
    // A failed update returns before this line, so either the whole batch is stored or none of it.
    // An id without a row matches nothing, which SQLite does not treat as an error.
    TRY(tx.commit());
    return {};
}

// A snapshot used only to pick the cards worth visiting; retag_card reads the tags again before it
// changes them.
struct TaggedCard {
    std::string card_id;
    std::optional<std::vector<std::string>> tags;  // none: the stored list does not parse
};

// Every card's tags, the reading statement finished before any update starts.
Result<std::vector<TaggedCard>> all_tagged_cards(Connection& conn) {
    auto st = TRY(conn.prepare_cached("SELECT card_id, tags FROM sentence_cards"));
    std::vector<TaggedCard> out;
    while (TRY(st->step())) {
        out.push_back(TaggedCard{st->get_text(0), tags_from_json(st->get_text(1))});
    }
    return out;
}

// Runs on the caller's connection and so belongs to the transaction retag_card has open.
Result<void> write_tags(Connection& conn, const std::string& card_id,
                        const std::vector<std::string>& tags) {
    TRY(conn.execute("UPDATE sentence_cards SET tags = ?1 WHERE card_id = ?2", tags_to_json(tags),
                     card_id));
    return {};
}

// Compares byte for byte: "Verb" and "verb" are two tags.
bool holds(const std::vector<std::string>& tags, std::string_view tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// Drops every occurrence and keeps the order of the rest: a, b, a without a gives b.
std::vector<std::string> without(const std::vector<std::string>& tags, std::string_view tag) {
    std::vector<std::string> out;
    for (const auto& t : tags) {
        if (t != tag) out.push_back(t);
    }
    return out;
}

// Reads one card's tags and writes what `change` makes of them (nothing when it gives none), in
// one immediate transaction of its own, so that a change made to the card by someone else
// between the read and the write cannot be lost. A card without a row is skipped. True when the
// card was written.
template <class F>
Result<bool> retag_card(Connection& conn, const std::string& card_id, F&& change) {
    auto tx = TRY(Transaction::begin(conn));
    // Two levels of absence: the outer one means the card has no row, the inner one that its row
    // holds null or a list that does not parse. The assignment below fills the outer level even
    // when the inner one is none.
    std::optional<std::optional<std::vector<std::string>>> stored;
    {
        // The enclosing block lets go of the reading statement before the write and the commit.
        auto st = TRY(conn.prepare_cached("SELECT tags FROM sentence_cards WHERE card_id = ?1"));
        TRY(st->bind_all(card_id));
        if (TRY(st->step())) {
            stored = st->is_null(0) ? std::nullopt : tags_from_json(st->get_text(0));
        }
    }
    if (!stored) {
        // Ends the transaction, though it wrote nothing: SQLite does not nest transactions, and
        // callers go on to the next card on this same connection.
        TRY(tx.commit());
        return false;
    }
    // The change sees the inner level only, so it must itself decide what a null or unreadable
    // list means.
    const auto next = change(*stored);
    if (next) TRY(write_tags(conn, card_id, *next));
    TRY(tx.commit());
    return next.has_value();
}

}  // namespace

// If the list cannot be written as JSON the answer is "[]", so the result is an array in either
// case.
std::string tags_to_json(const std::vector<std::string>& tags) {
    auto text = dump_compact(Json(tags));
    return text ? *text : std::string("[]");
}

// None and empty differ: "[]" gives an empty list, while an object, broken JSON or an array such
// as ["a", 1] gives none, since one element that is not a string rejects them all.
std::optional<std::vector<std::string>> tags_from_json(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *doc) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

Result<SentenceCardRow> sentence_card_get(Connection& conn, std::string_view card_id) {
    auto st = TRY(conn.prepare_cached(fmt::format("{} WHERE sc.card_id = ?1", kSelectCards)));
    TRY(st->bind_all(card_id));
    // A missing card is an error, not an empty answer; this is what stops rate_sentence_card
    // before it writes.
    if (!TRY(st->step())) return fail("Query returned no rows");
    return read_card(*st);
}

// For callers outside a transaction. Inside one, use the form above, which also sees what that
// transaction has written so far.
Result<SentenceCardRow> sentence_card_get(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db::db_conn(pool));
    return sentence_card_get(*conn, card_id);
}

// Newest first. Only the status is tested, so suspended cards are listed too.
Result<std::vector<SentenceCardRow>> sentence_cards_all(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return read_cards(*conn, fmt::format("{} WHERE sc.status = 'ready' ORDER BY sc.created_at DESC",
                                         kSelectCards));
}

Result<std::pair<std::int64_t, std::int64_t>> sentence_card_counts(const db::DbPool& pool) {
    const std::int64_t now = srs::study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    const auto total = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM sentence_cards WHERE status = 'ready'"));
    // The due rule takes the study time as its one parameter.
    const auto due = TRY(conn->query_scalar<std::int64_t>(
        fmt::format("SELECT COUNT(*) FROM sentence_cards sc WHERE {}", srs::kSentenceDueRule),
        now));
    // The due count comes first in the pair, although the total is queried first.
    return std::pair{due.value_or(0), total.value_or(0)};
}

// The first entry stands for the cards without a deck and is present even when there are none; the
// decks follow in their own order.
Result<std::vector<srs::DeckCount>> sentence_deck_counts(const db::DbPool& pool) {
    const std::int64_t now = srs::study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    std::vector<srs::DeckCount> out;
    {
        auto st = TRY(conn->prepare_cached(fmt::format(
            "SELECT (SELECT COUNT(*) FROM sentence_cards sc WHERE sc.status='ready' AND "
            "sc.deck_id IS NULL), (SELECT COUNT(*) FROM sentence_cards sc WHERE sc.deck_id IS "
            "NULL AND {})",
            srs::kSentenceDueRule)));
        // Only the second count uses the time, through the due rule, so one value is bound.
        TRY(st->bind_all(now));
        srs::DeckCount none;
        if (TRY(st->step())) {
            none.total = st->get_i64(0);
            none.due = st->get_i64(1);
        }
        out.push_back(std::move(none));
    }
    // The counts are subqueries, not a join, so a deck without cards is still listed, with zeros.
    auto decks = TRY(conn->query_rows(
        fmt::format("SELECT d.id, d.name, (SELECT COUNT(*) FROM sentence_cards sc WHERE "
                    "sc.status='ready' AND sc.deck_id=d.id), (SELECT COUNT(*) FROM "
                    "sentence_cards sc WHERE sc.deck_id=d.id AND {}) FROM vocab_decks d ORDER BY "
                    "d.position, d.created_at",
                    srs::kSentenceDueRule),
        [](const Statement& st) {
            return srs::DeckCount{st.get_text(0), st.get_text(1), st.get_i64(2), st.get_i64(3)};
        },
        now));
    for (auto& d : decks) out.push_back(std::move(d));
    return out;
}

// default_only wins over deck_id when both are given; with neither, cards of every deck are
// returned.
Result<std::vector<SentenceCardRow>> sentence_cards_due_in_deck(
    const db::DbPool& pool, const std::optional<std::string>& deck_id, bool default_only) {
    const std::int64_t now = srs::study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    // Earliest first. A card without a due time sorts by its last review, and one without either
    // sorts as 0: a card due at 5000, one last reviewed at 3000 and one with neither come out in
    // the reverse of that order.
    constexpr std::string_view kOrder =
        " ORDER BY COALESCE(sc.due_at_ms, sc.last_review_ms, 0) ASC";
    if (default_only) {
        return read_cards(*conn,
                          fmt::format("{} WHERE {} AND sc.deck_id IS NULL{}", kSelectCards,
                                      srs::kSentenceDueRule, kOrder),
                          now);
    }
    if (deck_id) {
        // The time is bound first for the due rule, which leaves ?2 for the deck.
        return read_cards(*conn,
                          fmt::format("{} WHERE {} AND sc.deck_id = ?2{}", kSelectCards,
                                      srs::kSentenceDueRule, kOrder),
                          now, *deck_id);
    }
    return read_cards(
        *conn, fmt::format("{} WHERE {}{}", kSelectCards, srs::kSentenceDueRule, kOrder), now);
}

// Answers yes or no, not the number. A line that has only drill cards, or cards that are not
// ready, gives false and can still get a card of its own.
Result<bool> count_cards_for_subtitle(Connection& conn, std::int64_t subtitle_id) {
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM sentence_cards WHERE subtitle_id = ?1 AND source != 'drill' AND "
        "status = 'ready'",
        subtitle_id));
    return n.value_or(0) > 0;
}

Result<void> insert_sentence_card(Connection& conn, const SentenceCardRow& r) {
    // OR IGNORE skips a row that breaks a uniqueness rule without raising an error, so success
    // does not prove that a row was added. The deck, note, tags and suspension time are not among
    // the columns: whatever the record holds for them is not stored, and the table's defaults
    // apply.
    auto st = TRY(conn.prepare_cached(
        "INSERT OR IGNORE INTO sentence_cards (card_id, video_id, subtitle_id, text, start_ms, "
        "end_ms, source, last_score, stability, difficulty, interval_days, last_review_ms, "
        "learning_state, current_step_index, due_at_ms, created_at, clip_audio_path, "
        "clip_image_path, status, segments_json, context_audio_path, context_text, card_kind) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
        "?19, ?20, ?21, ?22, ?23)"));
    // The values follow the column list one for one, 23 of each, so a new column needs its place
    // in the list, the placeholders and here.
    TRY(st->bind_all(r.card_id, r.video_id, r.subtitle_id, r.text, r.start_ms, r.end_ms, r.source,
                     r.last_score, r.stability, r.difficulty,
                     static_cast<std::int64_t>(r.interval_days), r.last_review_ms, r.learning_state,
                     static_cast<std::int64_t>(r.current_step_index), r.due_at_ms, r.created_at,
                     r.clip_audio_path, r.clip_image_path, r.status, r.segments_json,
                     r.context_audio_path, r.context_text, r.card_kind));
    TRY(st->run());
    return {};
}

Result<void> insert_sentence_card(const db::DbPool& pool, const SentenceCardRow& row) {
    auto conn = TRY(db::db_conn(pool));
    return insert_sentence_card(*conn, row);
}

// An id without a row deletes nothing and still succeeds.
Result<void> delete_sentence_card(const db::DbPool& pool, std::string_view card_id) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute("DELETE FROM sentence_cards WHERE card_id = ?1", card_id));
    return {};
}

// Writes the scheduling columns together, so the learning state, step and due time in a row come
// from one rating. The text, tags and deck are not touched.
Result<void> update_sentence_card_srs(Connection& conn, std::string_view card_id,
                                      const SentenceCardSrsUpdate& u) {
    TRY(conn.execute(
        "UPDATE sentence_cards SET stability = ?1, difficulty = ?2, interval_days = ?3, "
        "last_review_ms = ?4, learning_state = ?5, current_step_index = ?6, due_at_ms = ?7 WHERE "
        "card_id = ?8",
        u.stability, u.difficulty, static_cast<std::int64_t>(u.interval_days), u.last_review_ms,
        u.learning_state, static_cast<std::int64_t>(u.current_step_index), u.due_at_ms, card_id));
    return {};
}

// All four columns are overwritten on each call, so the caller must pass the current value of any
// it means to keep. The tags are stored as given, without a parse; they must be an array of
// strings, or read_card will show none.
Result<void> update_sentence_card(const db::DbPool& pool, std::string_view card_id,
                                  std::string_view text, const std::optional<std::string>& note,
                                  const std::optional<std::string>& deck_id,
                                  std::string_view tags_json) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute(
        "UPDATE sentence_cards SET text = ?1, note = ?2, deck_id = ?3, tags = ?4 WHERE card_id = "
        "?5",
        text, note, deck_id, tags_json, card_id));
    return {};
}

Result<void> set_sentence_cards_deck(const db::DbPool& pool,
                                     const std::vector<std::string>& card_ids,
                                     const std::optional<std::string>& deck_id) {
    // An absent deck is stored as null, which moves the cards among those without a deck.
    return update_each(pool, card_ids, "UPDATE sentence_cards SET deck_id = ?1 WHERE card_id = ?2",
                       deck_id);
}

Result<void> set_sentence_cards_suspended(const db::DbPool& pool,
                                          const std::vector<std::string>& card_ids,
                                          bool suspended) {
    if (card_ids.empty()) return {};
    // One time serves the whole batch, and none lifts the suspension. Suspending a card again
    // replaces its earlier time.
    const std::optional<std::int64_t> at =
        suspended ? std::optional<std::int64_t>(srs::study_now_ms()) : std::nullopt;
    return update_each(pool, card_ids,
                       "UPDATE sentence_cards SET suspended_at = ?1 WHERE card_id = ?2", at);
}

Result<std::int64_t> set_sentence_cards_tag(const db::DbPool& pool,
                                            const std::vector<std::string>& card_ids,
                                            std::string_view tag, bool add) {
    // Trimmed before any comparison, so " verb " finds and stores "verb". A blank tag changes
    // nothing and gives 0.
    const std::string trimmed = trim_unicode(tag);
    if (card_ids.empty() || trimmed.empty()) return 0;
    auto conn = TRY(db::db_conn(pool));
    std::int64_t changed = 0;
    // Each card has its own transaction: if one fails, the cards before it stay changed, though
    // the caller gets the error and not their count.
    for (const auto& id : card_ids) {
        const bool written =
            TRY(retag_card(*conn, id,
                           [&](const std::optional<std::vector<std::string>>& stored)
                               -> std::optional<std::vector<std::string>> {
                               // A null or unreadable list is treated as empty here: adding
                               // replaces it with the new tag alone, and removing finds nothing
                               // and leaves it as it was.
                               auto tags = stored.value_or(std::vector<std::string>{});
                               // Covers both cases in one test: adding a tag already held and
                               // removing one not held. Neither writes the card or counts it.
                               if (add == holds(tags, trimmed)) return std::nullopt;
                               if (!add) return without(tags, trimmed);
                               tags.push_back(trimmed);
                               return tags;
                           }));
        if (written) ++changed;
    }
    return changed;
}

Result<std::int64_t> rename_sentence_tag(const db::DbPool& pool, std::string_view old_tag,
                                         std::string_view new_tag) {
    auto conn = TRY(db::db_conn(pool));
    // Taken without a transaction around the whole job, so it is only a list of candidates; a card
    // that gains the old tag after this read is not visited.
    const auto cards = TRY(all_tagged_cards(*conn));
    std::int64_t changed = 0;
    for (const auto& card : cards) {
        // Spares a transaction for each card that has nothing to rename.
        if (!card.tags || !holds(*card.tags, old_tag)) continue;
        const bool written =
            TRY(retag_card(*conn, card.card_id,
                           [&](const std::optional<std::vector<std::string>>& stored)
                               -> std::optional<std::vector<std::string>> {
                               // Tested again because the card may have changed since the
                               // snapshot. Unlike in set_sentence_cards_tag, an unreadable list is
                               // left alone.
                               if (!stored || !holds(*stored, old_tag)) return std::nullopt;
                               std::vector<std::string> renamed;
                               for (const auto& t : *stored) {
                                   std::string value = t == old_tag ? std::string(new_tag) : t;
                                   // Keeps a tag from appearing twice when the card already has
                                   // the new name: renaming a to b in a, c, b gives b, c, with the
                                   // first place kept. Repeats already in the list are dropped as
                                   // well.
                                   if (!holds(renamed, value)) renamed.push_back(std::move(value));
                               }
                               return renamed;
                           }));
        if (written) ++changed;
    }
    return changed;
}

// Works like the rename: a snapshot picks the cards, and each is read again and written in its own
// transaction, so a failure keeps the earlier removals.
Result<std::int64_t> delete_sentence_tag(const db::DbPool& pool, std::string_view tag) {
    auto conn = TRY(db::db_conn(pool));
    const auto cards = TRY(all_tagged_cards(*conn));
    std::int64_t changed = 0;
    for (const auto& card : cards) {
        if (!card.tags || !holds(*card.tags, tag)) continue;
        const bool written =
            TRY(retag_card(*conn, card.card_id,
                           [&](const std::optional<std::vector<std::string>>& stored)
                               -> std::optional<std::vector<std::string>> {
                               if (!stored || !holds(*stored, tag)) return std::nullopt;
                               // Removing a card's last tag stores an empty array, not null.
                               return without(*stored, tag);
                           }));
        if (written) ++changed;
    }
    return changed;
}

Result<void> insert_sentence_review_log(Connection& conn, std::string_view card_id,
                                        std::string_view rating, std::string_view learning_state,
                                        std::int64_t created_at) {
    // The day is worked out from created_at and not from the clock at the time of writing, so the
    // two columns agree even when the insert runs just after midnight.
    TRY(conn.execute(
        "INSERT INTO sentence_review_logs (card_id, rating, learning_state, created_at, day) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        card_id, rating, learning_state, created_at, srs::local_day_string(created_at)));
    // The row id must be taken on this connection straight after the insert, since another insert
    // would replace it. A failed draw returns its error, and a caller with an open transaction
    // then loses the log row too.
    TRY(srs::maybe_grant_lucky_bonus(conn, "srev", conn.last_insert_rowid(), 5));
    return {};
}

Result<void> insert_sentence_review_log(const db::DbPool& pool, std::string_view card_id,
                                        std::string_view rating, std::string_view learning_state,
                                        std::int64_t created_at) {
    auto conn = TRY(db::db_conn(pool));
    // The form above leaves the transaction to its caller; here one is opened so that the log row
    // and the bonus draw are stored together or not at all.
    auto tx = TRY(Transaction::begin(*conn));
    TRY(insert_sentence_review_log(*conn, card_id, rating, learning_state, created_at));
    TRY(tx.commit());
    return {};
}

// The cards themselves stay and count from then on as cards without a deck. Taking the caller's
// connection lets this share a transaction with the caller's other changes.
Result<void> release_sentence_deck_cards(db::Connection& conn, std::string_view deck_id) {
    TRY(conn.execute("UPDATE sentence_cards SET deck_id = NULL WHERE deck_id = ?1", deck_id));
    return {};
}

}  // namespace vellumora::study
