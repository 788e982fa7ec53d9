/*
 * Two reads that take a pooled connection, run one cached statement and copy the rows into values
 * the caller owns, so nothing returned depends on the statement or the connection.
 */
#include "language/speaker_metrics.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::language {

Result<std::optional<std::string>> self_speaker_id(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT speaker_id FROM language_tracked_speakers WHERE is_self = 1 AND is_active = 1 "
        "ORDER BY created_at ASC LIMIT 1"));
    // No row is a normal answer: a successful Result that holds an empty optional.
    if (!TRY(st->step())) return std::optional<std::string>{};
    return std::optional<std::string>{st->get<std::string>(0)};
}

Result<std::vector<double>> recent_reliable_mtld(const db::DbPool& pool,
                                                 std::string_view speaker_id, std::int64_t limit) {
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT mtld FROM language_metrics_daily WHERE speaker_id = ?1 AND is_reliable = 1 AND "
        "mtld IS NOT NULL ORDER BY speech_date DESC, id DESC LIMIT ?2"));
    // SQLite reads a negative LIMIT as no limit, so -1 would return every reliable row.
    TRY(st->bind_all(speaker_id, limit));
    std::vector<double> out;
    while (TRY(st->step())) out.push_back(st->get<double>(0));
    return out;
}

}  // namespace vellumora::language
