/*
 * Stores per-category counts of practice sessions and reads them back as totals. Writing goes
 * through one transaction; both reads group the same table in SQL and share one row reader,
 * differing only in the speaker condition.
 */
#include "memory/weak_points.hpp"

#include "core/json_writer.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::memory {
namespace {

// Reads by column position, so both SELECT lists must keep the order category, sessions, total.
WeakpointCategory read_category(const db::Statement& st) {
    return {st.get<std::string>(0), st.get<std::int64_t>(1), st.get<std::int64_t>(2)};
}

}  // namespace

void write_json(JsonWriter& w, const WeakpointCategory& c) {
    w.begin_object();
    w.member("category", c.category);
    w.member("sessions", c.sessions);
    w.member("total", c.total);
    w.end_object();
}

Result<void> insert_weak_points(const db::DbPool& pool, std::string_view speaker_id,
                                std::optional<std::int64_t> video_id, std::int64_t session_ms,
                                const WeakPointCounts& counts, std::int64_t created_at_ms) {
    auto conn = TRY(db::db_conn(pool));
    // Declared after the connection, so it is destroyed first. A failed insert returns through TRY
    // before the commit is reached.
    auto tx = TRY(db::Transaction::begin(*conn));
    for (const auto& [category, count] : counts) {
        if (count <= 0) continue;
        TRY(conn->execute(
            "INSERT INTO agent_weak_points (speaker_id, video_id, session_ms, category, count, "
            "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
            speaker_id, video_id, session_ms, category, count, created_at_ms));
    }
    TRY(tx.commit());
    return {};
}

// Rows of one category with session stamps 100, 100 and 200 and counts 2, 1 and 4 come back as 2
// sessions with a total of 7.
Result<std::vector<WeakpointCategory>> weak_points_for_speaker(const db::DbPool& pool,
                                                               std::string_view speaker_id) {
    auto conn = TRY(db::db_conn(pool));
    return conn->query_rows(
        "SELECT category, COUNT(DISTINCT session_ms), SUM(count) FROM agent_weak_points "
        "WHERE speaker_id = ?1 GROUP BY category ORDER BY SUM(count) DESC",
        read_category, speaker_id);
}

Result<std::vector<WeakpointCategory>> weak_points_global(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    return conn->query_rows(
        "SELECT category, COUNT(DISTINCT session_ms), SUM(count) FROM agent_weak_points "
        "GROUP BY category ORDER BY SUM(count) DESC",
        read_category);
}

}  // namespace vellumora::memory
