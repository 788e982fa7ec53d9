/*
 * Reads and writes single values of application state with short SQL statements on a pooled
 * connection. Each query takes its own connection, binds its arguments and passes any failure up
 * through TRY. The due count adds two separate counts taken for the same moment.
 */
#include "db/app_state.hpp"

#include <algorithm>

#include "core/time.hpp"
#include "db/mod.hpp"

namespace vellumora::db {

Result<std::optional<std::string>> app_setting_get(const DbPool& pool, std::string_view key) {
    auto conn = TRY(db_conn(pool));
    return conn->query_scalar<std::string>("SELECT value FROM app_settings WHERE key = ?1", key);
}

Result<void> app_setting_set(const DbPool& pool, std::string_view key, std::string_view value) {
    auto conn = TRY(db_conn(pool));
    // One statement covers both cases: a new key is inserted, and a conflict on an existing key
    // overwrites its value in place, so no prior lookup is needed.
    TRY(
        conn->execute("INSERT INTO app_settings (key, value) VALUES (?1, ?2) "
                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      key, value));
    return {};
}

Result<std::uint32_t> due_counts(const DbPool& pool) {
    // A clock set before 1970 would give a negative time; it is raised to 0.
    return due_counts_at(pool, std::max<std::int64_t>(now_ms(), 0));
}

Result<std::uint32_t> due_counts_at(const DbPool& pool, std::int64_t now) {
    auto conn = TRY(db_conn(pool));
    auto vocab = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM vocab_cards vc WHERE "
        "(vc.learning_state IN ('New','Learning','Relearning') OR (vc.learning_state = 'Review' "
        "AND (vc.due_at_ms IS NULL OR vc.due_at_ms <= ?1))) AND vc.suspended_at IS NULL",
        now));
    auto sentences = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM sentence_cards sc WHERE sc.status = 'ready' AND sc.suspended_at IS "
        "NULL "
        "AND (sc.learning_state IN ('New','Learning','Relearning') OR (sc.learning_state = "
        "'Review' "
        "AND (sc.due_at_ms IS NULL OR sc.due_at_ms <= ?1)))",
        now));
    // Both counts are summed in 64 bits and narrowed only at the end.
    return static_cast<std::uint32_t>(vocab.value_or(0) + sentences.value_or(0));
}

Result<std::optional<std::string>> waveform_view_mode_get(const DbPool& pool,
                                                          std::int64_t video_id) {
    auto conn = TRY(db_conn(pool));
    auto st = TRY(conn->prepare_cached("SELECT waveform_view_mode FROM videos WHERE id = ?1"));
    TRY(st->bind_all(video_id));
    // Stepping by hand keeps two cases apart: no row is an error, while a row holding NULL gives
    // nullopt.
    if (!TRY(st->step())) return fail("Query returned no rows");
    return st->get<std::optional<std::string>>(0);
}

}  // namespace vellumora::db
