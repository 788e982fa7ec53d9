/*
 * Sums the recorded weak points per category with one cached, grouped query and copies the rows
 * into plain structs.
 */
#include "agent/weak_points.hpp"

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace vellumora::agent {

Result<std::vector<WeakpointCategory>> weak_points_global(const db::DbPool& pool) {
    auto conn = TRY(db::db_conn(pool));
    auto st = TRY(conn->prepare_cached(
        "SELECT category, COUNT(DISTINCT session_ms), SUM(count) FROM agent_weak_points "
        "GROUP BY category ORDER BY SUM(count) DESC"));
    // With no recorded weak points this stays empty and is returned as a success.
    std::vector<WeakpointCategory> out;
    while (TRY(st->step())) {
        out.push_back(
            {st->get<std::string>(0), st->get<std::int64_t>(1), st->get<std::int64_t>(2)});
    }
    return out;
}

}  // namespace vellumora::agent
