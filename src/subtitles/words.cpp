/*
 * Stores and reads word timings through a database connection checked out for each call. Both
 * replacing operations share one shape: open a transaction, delete the old rows, insert the new
 * ones through a common helper, commit. Word input arrives in seconds and is turned into whole
 * milliseconds on insertion, while range limits and single-word retiming are already in
 * milliseconds. An early return before the commit leaves the item's words as they were.
 */
#include "subtitles/words.hpp"

#include <cmath>
#include <limits>

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::subtitles {

using db::Connection;
using db::Statement;
using db::Transaction;

namespace {

constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kInsertWord =
    "INSERT INTO words (video_id, start_time, end_time, text, confidence, prosody_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Opens no transaction of its own: both callers run it inside theirs, so a word that fails here
// also undoes the delete before it.
Result<void> insert_words(Connection& conn, std::int64_t video_id,
                          const std::vector<WordInput>& words) {
    auto st = TRY(conn.prepare_cached(kInsertWord));
    for (const auto& w : words) {
        // The cached statement is stepped once per word, and SQLite refuses new bindings on a
        // stepped statement until it is reset.
        st->reset();
        TRY(st->bind_all(video_id, seconds_to_ms(w.start), seconds_to_ms(w.end), w.text,
                         static_cast<double>(w.confidence), w.prosody_json));
        TRY(st->run());
    }
    return {};
}

}  // namespace

std::int64_t seconds_to_ms(double seconds) {
    const double ms = std::round(seconds * 1000.0);
    // NaN fails both limit comparisons below, so it has to leave here, before a cast that has no
    // defined result for it.
    if (std::isnan(ms)) return 0;
    // 2^63 is exactly representable; anything at or past it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (ms >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // The test is strict because -2^63 itself fits in 64 bits, unlike +2^63 above. Infinities
    // saturate here too.
    if (ms < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

Result<void> replace_words(const db::DbPool& pool, std::int64_t video_id,
                           const std::vector<WordInput>& words) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    TRY(conn->execute("DELETE FROM words WHERE video_id = ?1", video_id));
    TRY(insert_words(*conn, video_id, words));
    return tx.commit();
}

Result<void> replace_words_in_range(const db::DbPool& pool, std::int64_t video_id,
                                    std::int64_t start_ms, std::int64_t end_ms,
                                    const std::vector<WordInput>& words) {
    auto conn = TRY(db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // For the range 1000 to 2000, a word at 900–1000 stays, while one at 1900–2500 is deleted
    // whole, including its part after 2000.
    TRY(conn->execute("DELETE FROM words WHERE video_id = ?1 AND end_time > ?2 AND start_time < ?3",
                      video_id, start_ms, end_ms));
    TRY(insert_words(*conn, video_id, words));
    return tx.commit();
}

Result<std::vector<WordTiming>> select_words_for_video(const db::DbPool& pool,
                                                       std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    // The casts hand back integers even where a time is stored as a fraction: 1062.9 reads as
    // 1062. Sorting still uses the stored value.
    return conn->query_rows(
        "SELECT id, video_id, CAST(start_time AS INTEGER), CAST(end_time AS INTEGER), text, "
        "speaker, confidence, prosody_json FROM words WHERE video_id = ?1 ORDER BY start_time",
        [](const Statement& s) {
            WordTiming w;
            w.id = s.get<std::int64_t>(0);
            w.video_id = s.get<std::int64_t>(1);
            w.start_time = s.get<std::int64_t>(2);
            w.end_time = s.get<std::int64_t>(3);
            w.text = s.get<std::string>(4);
            w.speaker = s.get<std::optional<std::string>>(5);
            w.confidence = static_cast<float>(s.get<double>(6));
            w.prosody_json = s.get<std::optional<std::string>>(7);
            return w;
        },
        video_id);
}

Result<void> update_word_timing_row(const db::DbPool& pool, std::int64_t word_id,
                                    std::int64_t start_ms, std::int64_t end_ms) {
    auto conn = TRY(db_conn(pool));
    TRY(conn->execute("UPDATE words SET start_time = ?1, end_time = ?2 WHERE id = ?3", start_ms,
                      end_ms, word_id));
    return {};
}

Result<DeletedWord> delete_word_row(const db::DbPool& pool, std::int64_t word_id) {
    auto conn = TRY(db_conn(pool));
    // The row is read first because its item and text are gone after the delete, and the caller
    // gets both back.
    auto rows = TRY(conn->query_rows(
        "SELECT video_id, text FROM words WHERE id = ?1",
        [](const Statement& s) {
            return DeletedWord{s.get<std::int64_t>(0), s.get<std::string>(1)};
        },
        word_id));
    if (rows.empty()) return fail(kNoRows);
    TRY(conn->execute("DELETE FROM words WHERE id = ?1", word_id));
    return std::move(rows.front());
}

Result<bool> has_prosody_words_query(const db::DbPool& pool, std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    // EXISTS stops at the first matching word and yields 0 or 1 even for an item without words.
    auto r = TRY(conn->query_scalar<std::int64_t>(
        "SELECT EXISTS(SELECT 1 FROM words WHERE video_id = ?1 AND prosody_json IS NOT NULL)",
        video_id));
    return r.value_or(0) != 0;
}

}  // namespace vellumora::subtitles
