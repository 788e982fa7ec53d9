/*
 * Gathers the dashboard's figures from the activity tables and writes them as JSON with camelCase
 * keys. daily_activity_series reads the clock once, asks for the streak, then runs its other
 * queries on one connection, mixing all-time totals, today's figures and series limited to a
 * window. events_per_day fills the heat map and the daily series together. A failed query fails
 * the whole answer, except in today's event count, which falls back to 0.
 */
#include "progress/dashboard.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "progress/streak.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"

namespace vellumora::progress {
namespace {

using db::Connection;

// 24 × 60 × 60 × 1000. Windows are counted in fixed 24-hour days, so across a clock change they
// start at a different local hour.
constexpr std::int64_t kMsPerDay = 86'400'000;

// One day's events in each window; a row recent enough for both is counted in both.
struct WindowCounts {
    std::int64_t heatmap = 0;
    std::int64_t range = 0;
};

// The events per stored day of both windows, in one pass over each table's rows since the
// earlier of the two starts. Rows come in created_at order, so neighbours mostly share a day and
// the last day's entry is reused without a lookup.
Result<std::map<std::string, WindowCounts, std::less<>>> events_per_day(Connection& conn,
                                                                        std::int64_t heat_start,
                                                                        std::int64_t range_start) {
    std::map<std::string, WindowCounts, std::less<>> days;
    const std::int64_t since = std::min(heat_start, range_start);
    for (const char* table : kActivityTables) {
        // A table name cannot be a bound parameter, so it is formatted into the SQL; it comes from
        // the fixed kActivityTables list, while the start time is bound.
        auto st = TRY(conn.prepare_cached(
            fmt::format("SELECT day, created_at FROM {} WHERE created_at >= ?1", table)));
        TRY(st->bind_all(since));
        // Reset for each table. The pointer stays valid while other days are added, because
        // inserting into a std::map does not move its entries.
        WindowCounts* last = nullptr;
        std::string last_day;
        while (TRY(st->step())) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st->handle(), 0));
            const std::string_view day(
                text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st->handle(), 0)));
            // The counts do not depend on the row order: a changed day just costs one more lookup.
            // The day is copied because SQLite's text pointer is valid only until the next step.
            if (last == nullptr || day != last_day) {
                last_day.assign(day);
                last = &days[last_day];
            }
            const std::int64_t created = st->get_i64(1);
            if (created >= heat_start) ++last->heatmap;
            if (created >= range_start) ++last->range;
        }
    }
    return days;
}

// The average of `column` per stored day, skipping rows without a score, so a day with no scored
// attempt has no entry. `column` becomes part of the SQL text and must be a column name fixed in
// the code, never input.
Result<std::vector<srs::DayValue>> trend(Connection& conn, std::string_view column,
                                         std::int64_t since) {
    return conn.query_rows(
        fmt::format("SELECT day, AVG({0}) AS avg_s FROM pronunciation_attempts WHERE {0} IS NOT "
                    "NULL AND created_at >= ?1 GROUP BY day ORDER BY day",
                    column),
        [](const db::Statement& st) {
            return srs::DayValue{st.get_text(0), st.get_f64(1)};
        },
        since);
}

Result<std::int64_t> scalar(Connection& conn, std::string_view sql) {
    // Answers 0 when the query gives no row; a query error still fails.
    return TRY(conn.query_scalar<std::int64_t>(sql)).value_or(0);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const DashboardData& d) {
    j = nlohmann::ordered_json::object();
    j["streakDays"] = d.streak_days;
    j["bestStreak"] = d.best_streak;
    j["todayCount"] = d.today_count;
    j["totalEvents"] = d.total_events;
    j["watchTodayMs"] = d.watch_today_ms;
    j["watchTotalMs"] = d.watch_total_ms;
    j["pronCount"] = d.pron_count;
    j["dictationCount"] = d.dictation_count;
    j["vocabReviewCount"] = d.vocab_review_count;
    j["shadowReviewCount"] = d.shadow_review_count;
    // No scored attempt gives null, which the page can tell from a true average of 0.
    j["avgPronScore"] = d.avg_pron_score ? nlohmann::ordered_json(*d.avg_pron_score) : nullptr;
    j["avgComposite"] = d.avg_composite ? nlohmann::ordered_json(*d.avg_composite) : nullptr;
    j["activityHeatmap"] = d.activity_heatmap;
    j["dailyActivity"] = d.daily_activity;
    j["pronTrend"] = d.pron_trend;
    j["compositeTrend"] = d.composite_trend;
    j["frozenDays"] = d.frozen_days;
}

Result<DashboardData> daily_activity_series(const db::DbPool& pool, std::int64_t range_days) {
    const std::int64_t now = srs::study_now_ms();
    // A range below 1 starts at 0, which takes in everything since 1970. Otherwise the window is
    // rolling: 7 days means the last 604,800,000 ms, not seven whole days from midnight, so its
    // oldest day may be counted only in part.
    const std::int64_t range_start = range_days < 1 ? 0 : now - range_days * kMsPerDay;
    const StreakStatus streak = TRY(streak_status_query(pool));

    DashboardData out;
    out.streak_days = streak.streak_days;
    out.best_streak = streak.best_streak;

    auto conn = TRY(db::db_conn(pool));
    out.pron_count = TRY(scalar(*conn, "SELECT COUNT(*) FROM pronunciation_attempts"));
    out.dictation_count = TRY(scalar(*conn, "SELECT COUNT(*) FROM dictation_attempts"));
    out.vocab_review_count = TRY(scalar(*conn, "SELECT COUNT(*) FROM review_logs"));
    out.shadow_review_count = TRY(scalar(*conn, "SELECT COUNT(*) FROM sentence_review_logs"));

    const std::string today = srs::local_day_string(now);
    // The bounds are half open, first included and second not, so a chunk stamped exactly at
    // midnight belongs to one day only.
    const auto bounds = srs::local_day_bounds(today);
    if (!bounds) return fail("malformed local day " + today);
    // SUM over no rows is NULL in SQL, and COALESCE turns that into 0 for a day without watching.
    out.watch_today_ms = TRY(conn->query_scalar<std::int64_t>(
                                 "SELECT COALESCE(SUM(active_ms), 0) FROM watch_chunks WHERE "
                                 "created_at >= ?1 AND created_at < ?2",
                                 bounds->first, bounds->second))
                             .value_or(0);
    out.watch_total_ms = TRY(scalar(*conn, "SELECT COALESCE(SUM(active_ms), 0) FROM watch_chunks"));
    // Today's events read per table on the day indexes; a failure here only zeroes the figure.
    std::int64_t today_count = 0;
    for (const char* table : kActivityTables) {
        auto n = conn->query_scalar<std::int64_t>(
            fmt::format("SELECT COUNT(*) FROM {} WHERE day = ?1", table), today);
        if (!n) {
            // The partial sum is dropped, so a count that covers only some of the tables is not
            // shown.
            today_count = 0;
            break;
        }
        today_count += n->value_or(0);
    }
    out.today_count = today_count;
    // AVG over no rows gives one row holding NULL, hence the optional inside the result; value_or
    // merges that case with having no row at all.
    out.avg_pron_score = TRY(conn->query_scalar<std::optional<double>>(
                                 "SELECT AVG(pron_score) FROM pronunciation_attempts WHERE "
                                 "pron_score IS NOT NULL"))
                             .value_or(std::nullopt);

    // The heat map has its own fixed length whatever `range_days` is, so either window can be the
    // longer one.
    const auto per_day = TRY(events_per_day(*conn, now - kHeatmapDays * kMsPerDay, range_start));
    // The map is sorted by day, so both lists come out in day order. A day inside just one window
    // has a zero for the other and is left out of that list.
    for (const auto& [day, n] : per_day) {
        if (n.heatmap > 0) out.activity_heatmap.push_back(srs::DayCount{day, n.heatmap});
        if (n.range > 0) out.daily_activity.push_back(srs::DayCount{day, n.range});
    }
    out.pron_trend = TRY(trend(*conn, "pron_score", range_start));
    out.avg_composite = TRY(conn->query_scalar<std::optional<double>>(
                                "SELECT AVG(composite_score) FROM pronunciation_attempts WHERE "
                                "composite_score IS NOT NULL"))
                            .value_or(std::nullopt);
    out.composite_trend = TRY(trend(*conn, "composite_score", range_start));
    out.frozen_days = TRY(
        conn->query_rows("SELECT day FROM reward_events WHERE kind='freeze_consume' ORDER BY day",
                         [](const db::Statement& st) { return st.get_text(0); }));
    // An all-time sum of the four counts read above, unaffected by `range_days`; watch time is not
    // part of it.
    out.total_events =
        out.pron_count + out.dictation_count + out.vocab_review_count + out.shadow_review_count;
    return out;
}

}  // namespace vellumora::progress
