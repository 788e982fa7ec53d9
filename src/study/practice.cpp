/*
 * Keeps practice attempts in three SQLite tables and reads two of them back as records that can be
 * turned into JSON. The inserts follow one pattern: take a connection, open a transaction, read
 * the clock once, write the row, note its id and commit. The queries go through list(), which
 * binds the arguments and hands each row to read_pron or read_dict. Those readers fetch columns by
 * position, so the column lists and the readers must change together. Composite score and fidelity
 * are written later by separate updates, using the id that the insert returned.
 */
#include "study/practice.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "srs/rewards.hpp"

namespace vellumora::study {
namespace {

using db::Statement;
using db::Transaction;

// The order must match the indexes 0 to 13 in read_pron. The same list is written out again with
// the "p." prefix in pronunciation_latest_per_subtitle, so a new column has to be added in all
// three places.
constexpr std::string_view kPronColumns =
    "id, subtitle_id, video_id, created_at, language, reference_text, audio_path, accuracy_score, "
    "fluency_score, completeness_score, pron_score, raw_json, fidelity_json, composite_score";
// The order must match the indexes 0 to 7 in read_dict. The `day` column is written by the inserts
// but not read here.
constexpr std::string_view kDictColumns =
    "id, subtitle_id, video_id, created_at, reference_text, typed_text, accuracy_score, "
    "word_diff_json";

// Columns that may hold no value are read as optionals, so an attempt without scores still gives a
// record. The first column that fails to read abandons the row, and list() then returns that
// failure.
Result<PronunciationAttempt> read_pron(const Statement& st) {
    PronunciationAttempt a;
    a.id = TRY(st.get_checked<std::int64_t>(0));
    a.subtitle_id = TRY(st.get_checked<std::int64_t>(1));
    a.video_id = TRY(st.get_checked<std::int64_t>(2));
    a.created_at = TRY(st.get_checked<std::int64_t>(3));
    a.language = TRY(st.get_checked<std::string>(4));
    a.reference_text = TRY(st.get_checked<std::string>(5));
    a.audio_path = TRY(st.get_checked<std::optional<std::string>>(6));
    a.accuracy_score = TRY(st.get_checked<std::optional<float>>(7));
    a.fluency_score = TRY(st.get_checked<std::optional<float>>(8));
    a.completeness_score = TRY(st.get_checked<std::optional<float>>(9));
    a.pron_score = TRY(st.get_checked<std::optional<float>>(10));
    a.raw_json = TRY(st.get_checked<std::string>(11));
    a.fidelity_json = TRY(st.get_checked<std::optional<std::string>>(12));
    a.composite_score = TRY(st.get_checked<std::optional<float>>(13));
    return a;
}

// The accuracy is a plain float here, unlike in read_pron, because a dictation insert requires a
// score.
Result<DictationAttempt> read_dict(const Statement& st) {
    DictationAttempt a;
    a.id = TRY(st.get_checked<std::int64_t>(0));
    a.subtitle_id = TRY(st.get_checked<std::int64_t>(1));
    a.video_id = TRY(st.get_checked<std::int64_t>(2));
    a.created_at = TRY(st.get_checked<std::int64_t>(3));
    a.reference_text = TRY(st.get_checked<std::string>(4));
    a.typed_text = TRY(st.get_checked<std::string>(5));
    a.accuracy_score = TRY(st.get_checked<float>(6));
    a.word_diff_json = TRY(st.get_checked<std::string>(7));
    return a;
}

// Every row read, or the first row's failure.
template <class Row, class Reader, class... A>
Result<std::vector<Row>> list(const db::DbPool& pool, const std::string& sql, Reader read,
                              const A&... args) {
    // The connection is declared before the statement, so the statement is released first, while
    // the connection is still held.
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached(sql));
    // Arguments are bound in the order given, the first to ?1, the second to ?2.
    TRY(st->bind_all(args...));
    // Rows gathered before a failing step or read are discarded with the vector; the caller gets
    // either the full list or an error.
    std::vector<Row> out;
    while (TRY(st->step())) out.push_back(TRY(read(*st)));
    return out;
}

// An absent score becomes null here; a present one goes through f32_for_json, as the dictation
// record's plain score does.
Json opt_f32_json(const std::optional<float>& v) {
    return v ? Json(f32_for_json(*v)) : Json(nullptr);
}
Json opt_text_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

// An ordered_json object keeps insertion order, so the order of these assignments is the order of
// the keys in the output. This holds for the two attempt records below as well.
void to_json(nlohmann::ordered_json& j, const XpGrant& g) {
    j = nlohmann::ordered_json::object();
    j["id"] = g.id;
    j["xpGranted"] = g.xp_granted;
    j["xpDelta"] = g.xp_delta;
}

// Keys are spelled like the table columns, unlike the camel-case keys of XpGrant. raw_json and
// fidelity_json are passed on as strings, not parsed into nested objects.
void to_json(nlohmann::ordered_json& j, const PronunciationAttempt& a) {
    j = nlohmann::ordered_json::object();
    j["id"] = a.id;
    j["subtitle_id"] = a.subtitle_id;
    j["video_id"] = a.video_id;
    j["created_at"] = a.created_at;
    j["language"] = a.language;
    j["reference_text"] = a.reference_text;
    j["audio_path"] = opt_text_json(a.audio_path);
    j["accuracy_score"] = opt_f32_json(a.accuracy_score);
    j["fluency_score"] = opt_f32_json(a.fluency_score);
    j["completeness_score"] = opt_f32_json(a.completeness_score);
    j["pron_score"] = opt_f32_json(a.pron_score);
    j["raw_json"] = a.raw_json;
    j["fidelity_json"] = opt_text_json(a.fidelity_json);
    j["composite_score"] = opt_f32_json(a.composite_score);
}

void to_json(nlohmann::ordered_json& j, const DictationAttempt& a) {
    j = nlohmann::ordered_json::object();
    j["id"] = a.id;
    j["subtitle_id"] = a.subtitle_id;
    j["video_id"] = a.video_id;
    j["created_at"] = a.created_at;
    j["reference_text"] = a.reference_text;
    j["typed_text"] = a.typed_text;
    j["accuracy_score"] = f32_for_json(a.accuracy_score);
    j["word_diff_json"] = a.word_diff_json;
}

// The composite score and the fidelity document are not set here; they stay unset until
// set_attempt_composite and set_attempt_fidelity fill them in.
Result<std::int64_t> insert_pronunciation_attempt(const db::DbPool& pool, std::int64_t subtitle_id,
                                                  std::int64_t video_id, std::string_view language,
                                                  std::string_view reference_text,
                                                  const std::optional<std::string>& audio_path,
                                                  const PronunciationScores& scores,
                                                  std::string_view raw_json) {
    auto conn = TRY(db::db_conn(pool));
    // The transaction is declared after the connection and so ends before it. An early return
    // through TRY skips the commit, and the row is not kept.
    auto tx = TRY(Transaction::begin(*conn));
    // The clock is read once and the day derived from that value. With two readings around
    // midnight, created_at could fall on one day and `day` on the next.
    const std::int64_t created_at = srs::study_now_ms();
    const std::string day = srs::local_day_string(created_at);
    TRY(conn->execute(
        "INSERT INTO pronunciation_attempts (subtitle_id, video_id, created_at, language, "
        "reference_text, audio_path, accuracy_score, fluency_score, completeness_score, "
        "pron_score, raw_json, day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        subtitle_id, video_id, created_at, language, reference_text, audio_path, scores.accuracy,
        scores.fluency, scores.completeness, scores.pron, raw_json, day));
    // Read straight after the insert, because another insert on this connection would change the
    // value.
    const std::int64_t id = conn->last_insert_rowid();
    // The bonus is given this connection rather than the pool, which places its writes in the open
    // transaction. It also needs the new id, so it has to follow the insert.
    TRY(srs::maybe_grant_lucky_bonus(*conn, "pron", id, 15));
    TRY(tx.commit());
    return id;
}

// Follows the same order as the pronunciation insert. The word diff is stored as the text given;
// nothing here checks that it agrees with the score or the two texts.
Result<std::int64_t> insert_dictation_attempt(const db::DbPool& pool, std::int64_t subtitle_id,
                                              std::int64_t video_id,
                                              std::string_view reference_text,
                                              std::string_view typed_text, float accuracy_score,
                                              std::string_view word_diff_json) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    const std::int64_t created_at = srs::study_now_ms();
    const std::string day = srs::local_day_string(created_at);
    // Widening a float to double is exact, so the stored score gives the same float when it is
    // read back.
    TRY(conn->execute(
        "INSERT INTO dictation_attempts (subtitle_id, video_id, created_at, reference_text, "
        "typed_text, accuracy_score, word_diff_json, day) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        subtitle_id, video_id, created_at, reference_text, typed_text,
        static_cast<double>(accuracy_score), word_diff_json, day));
    const std::int64_t id = conn->last_insert_rowid();
    TRY(srs::maybe_grant_lucky_bonus(*conn, "dict", id, 10));
    TRY(tx.commit());
    return id;
}

// Tells the caller whether this is the line's first attempt today as well as storing it. No lucky
// bonus is drawn here, unlike in the other two inserts.
Result<InstantShadowInsert> insert_instant_shadow_attempt(const db::DbPool& pool,
                                                          std::int64_t subtitle_id,
                                                          std::int64_t video_id,
                                                          float accuracy_score,
                                                          std::string_view transcript) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    const std::int64_t created_at = srs::study_now_ms();
    const std::string day = srs::local_day_string(created_at);
    const auto bounds = srs::local_day_bounds(day);
    // Returns before anything has been written.
    if (!bounds) return fail(fmt::format("malformed local day {}", day));
    // This must run before the insert, or the new row would find itself and no attempt would count
    // as the first. The range includes its start and excludes its end, so an attempt at exactly
    // the next day's start belongs to that next day.
    const auto seen = TRY(conn->query_scalar<std::int64_t>(
        "SELECT EXISTS(SELECT 1 FROM instant_shadow_attempts WHERE subtitle_id = ?1 AND "
        "created_at >= ?2 AND created_at < ?3)",
        subtitle_id, bounds->first, bounds->second));
    TRY(conn->execute(
        "INSERT INTO instant_shadow_attempts (subtitle_id, video_id, created_at, accuracy_score, "
        "transcript, day) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        subtitle_id, video_id, created_at, static_cast<double>(accuracy_score), transcript, day));
    const std::int64_t id = conn->last_insert_rowid();
    TRY(tx.commit());
    // EXISTS yields 0 or 1. The first attempt of the day sees 0 and returns true; a second one on
    // the same line sees 1 and returns false. A failed commit returns earlier, so the flag is
    // reported only for a stored row.
    return InstantShadowInsert{id, seen.value_or(0) == 0};
}

// Setting the composite also makes an attempt count as scored in
// pronunciation_latest_per_subtitle, even when it has no pron_score. A second call replaces the
// earlier value.
Result<void> set_attempt_composite(const db::DbPool& pool, std::int64_t id, float composite) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute("UPDATE pronunciation_attempts SET composite_score = ?1 WHERE id = ?2",
                      static_cast<double>(composite), id));
    return {};
}

// Replaces any earlier document. Unlike the composite, this column plays no part in which attempts
// count as scored.
Result<void> set_attempt_fidelity(const db::DbPool& pool, std::int64_t id,
                                  std::string_view fidelity_json) {
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute("UPDATE pronunciation_attempts SET fidelity_json = ?1 WHERE id = ?2",
                      fidelity_json, id));
    return {};
}

// Only the constant column list is formatted into the SQL; the id and the limit are bound. The
// text is therefore the same on each call, which lets prepare_cached reuse the statement. Attempts
// with an equal created_at come in no fixed order.
Result<std::vector<PronunciationAttempt>> pronunciation_attempts_for_subtitle(
    const db::DbPool& pool, std::int64_t subtitle_id, std::int64_t limit) {
    return list<PronunciationAttempt>(
        pool,
        fmt::format("SELECT {} FROM pronunciation_attempts WHERE subtitle_id = ?1 ORDER BY "
                    "created_at DESC LIMIT ?2",
                    kPronColumns),
        read_pron, subtitle_id, limit);
}

// Works like the pronunciation query above, with the columns and reader of dictation attempts;
// ties in created_at are again left unordered.
Result<std::vector<DictationAttempt>> dictation_attempts_for_subtitle(const db::DbPool& pool,
                                                                      std::int64_t subtitle_id,
                                                                      std::int64_t limit) {
    return list<DictationAttempt>(
        pool,
        fmt::format("SELECT {} FROM dictation_attempts WHERE subtitle_id = ?1 ORDER BY created_at "
                    "DESC LIMIT ?2",
                    kDictColumns),
        read_dict, subtitle_id, limit);
}

// The subquery finds the newest created_at among a subtitle's scored attempts, and the outer query
// picks the row with that time. With scored attempts at 100 and 200 and an unscored one at 300,
// the row at 200 is returned. The outer query repeats the score test so that an unscored row
// sharing that time cannot match. GROUP BY leaves one row per subtitle when two scored attempts
// share the same time.
Result<std::vector<PronunciationAttempt>> pronunciation_latest_per_subtitle(const db::DbPool& pool,
                                                                            std::int64_t video_id) {
    return list<PronunciationAttempt>(
        pool,
        "SELECT p.id, p.subtitle_id, p.video_id, p.created_at, p.language, p.reference_text, "
        "p.audio_path, p.accuracy_score, p.fluency_score, p.completeness_score, p.pron_score, "
        "p.raw_json, p.fidelity_json, p.composite_score FROM pronunciation_attempts p WHERE "
        "p.video_id = ?1 AND (p.pron_score IS NOT NULL OR p.composite_score IS NOT NULL) AND "
        "p.created_at = (SELECT MAX(p2.created_at) FROM pronunciation_attempts p2 WHERE "
        "p2.subtitle_id = p.subtitle_id AND (p2.pron_score IS NOT NULL OR p2.composite_score IS "
        "NOT NULL)) GROUP BY p.subtitle_id",
        read_pron, video_id);
}

// The id breaks ties: if attempts 7 and 8 share a created_at, 8 comes first. This makes the cut at
// the limit repeatable.
Result<std::vector<PronunciationAttempt>> pronunciation_attempts_recent(const db::DbPool& pool,
                                                                        std::int64_t limit) {
    return list<PronunciationAttempt>(
        pool,
        fmt::format("SELECT {} FROM pronunciation_attempts ORDER BY created_at DESC, id DESC "
                    "LIMIT ?1",
                    kPronColumns),
        read_pron, limit);
}

// Sorting upwards before the limit selects the earliest attempts, not the recent ones reversed.
// With ids 1 to 5 in time order and a limit of 2, this returns 1 and 2, while the recent query
// returns 5 and 4.
Result<std::vector<PronunciationAttempt>> pronunciation_attempts_oldest(const db::DbPool& pool,
                                                                        std::int64_t limit) {
    return list<PronunciationAttempt>(
        pool,
        fmt::format("SELECT {} FROM pronunciation_attempts ORDER BY created_at ASC, id ASC "
                    "LIMIT ?1",
                    kPronColumns),
        read_pron, limit);
}

// Covers attempts on all subtitles and items, with the same tie-break by id as the pronunciation
// list.
Result<std::vector<DictationAttempt>> dictation_attempts_recent(const db::DbPool& pool,
                                                                std::int64_t limit) {
    return list<DictationAttempt>(
        pool,
        fmt::format("SELECT {} FROM dictation_attempts ORDER BY created_at DESC, id DESC LIMIT ?1",
                    kDictColumns),
        read_dict, limit);
}

// The id also sorts upwards here, so attempts with equal times come in the order of their ids.
Result<std::vector<DictationAttempt>> dictation_attempts_oldest(const db::DbPool& pool,
                                                                std::int64_t limit) {
    return list<DictationAttempt>(
        pool,
        fmt::format("SELECT {} FROM dictation_attempts ORDER BY created_at ASC, id ASC LIMIT ?1",
                    kDictColumns),
        read_dict, limit);
}

}  // namespace vellumora::study
