/*
 * Stores and reads the learner's marks in word_overrides. The writers lower-case the lemma before
 * it reaches the shared upsert or delete statement, while the readers return the keys as the table
 * holds them. A lookup in the map from word_overrides_map must therefore use a lower-cased lemma
 * and the exact part of speech.
 */
#include "lexicon/overrides.hpp"

#include "core/time.hpp"
#include "core/unicode.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::lexicon {
namespace {

// Marking a word again overwrites its state and time instead of adding a row. SQLite accepts this
// conflict target only if a unique index or primary key covers (lemma, pos).
constexpr std::string_view kUpsert =
    "INSERT INTO word_overrides (lemma, pos, state, marked_at) VALUES (?1, ?2, ?3, ?4) ON "
    "CONFLICT(lemma, pos) DO UPDATE SET state = excluded.state, marked_at = excluded.marked_at";
constexpr std::string_view kDelete = "DELETE FROM word_overrides WHERE lemma = ?1 AND pos = ?2";

}  // namespace

Result<std::vector<WordKey>> excluded_words(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    // COALESCE turns a NULL part of speech into "", so the key can always be built from two
    // strings.
    return conn->query_rows(
        "SELECT lemma, COALESCE(pos,'') FROM word_overrides WHERE state = 'excluded' ORDER BY "
        "lemma",
        [](const db::Statement& s) {
            return WordKey{s.get_text(0), s.get_text(1)};
        });
}

Result<std::map<WordKey, vocabulary::WordState>> word_overrides_map(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached("SELECT lemma, pos, state FROM word_overrides"));
    std::map<WordKey, vocabulary::WordState> out;
    while (TRY(st->step())) {
        const std::string state = st->get_text(2);
        vocabulary::WordState s;
        if (state == "known") {
            s = vocabulary::WordState::Known;
        } else if (state == "unknown") {
            s = vocabulary::WordState::Unknown;
        } else if (state == "excluded") {
            s = vocabulary::WordState::Excluded;
        } else {
            // The three texts above must match what word_state_name writes, or freshly stored
            // marks would be dropped here.
            continue;
        }
        out[{st->get_text(0), st->get_text(1)}] = s;
    }
    return out;
}

Result<void> set_word_override(const db::DbPool& pool, std::string_view lemma, std::string_view pos,
                               vocabulary::WordState state) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute(kUpsert, to_lower_unicode(lemma), pos, vocabulary::word_state_name(state),
                      now_ms()));
    return {};
}

Result<void> clear_word_override(const db::DbPool& pool, std::string_view lemma,
                                 std::string_view pos) {
    auto conn = TRY(db::db_conn(pool));
    // Deleting a mark that doesn't exist changes no row and still counts as success.
    TRY(conn->execute(kDelete, to_lower_unicode(lemma), pos));
    return {};
}

Result<std::int64_t> set_word_overrides_bulk(const db::DbPool& pool,
                                             const std::vector<vocabulary::WordMarkRow>& rows) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(db::Transaction::begin(*conn));
    const auto now = now_ms();
    for (const auto& r : rows) {
        const auto lemma = to_lower_unicode(r.lemma);
        // Rows are applied in order, so when a key appears twice the later row decides, whether it
        // sets or clears.
        if (r.state) {
            TRY(conn->execute(kUpsert, lemma, r.pos, vocabulary::word_state_name(*r.state), now));
        } else {
            TRY(conn->execute(kDelete, lemma, r.pos));
        }
    }
    // An error in any row returns before this commit.
    TRY(tx.commit());
    return static_cast<std::int64_t>(rows.size());
}

}  // namespace vellumora::lexicon
