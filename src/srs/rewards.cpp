/*
 * Runs the SQL behind bonus XP, freezes and practice scores, and turns the results into JSON. The
 * helpers that take a Connection neither begin nor commit anything, so a caller can combine
 * checks, counts and inserts in one transaction; a SQLite error leaves through TRY at once. The
 * lucky bonus weighs two random draws against the day's earlier wins before it writes. The two
 * functions that take a pool only read, and the summary joins what they find with challenges and
 * XP figures the caller has already worked out.
 */
#include "srs/rewards.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/draws.hpp"
#include "srs/local_day.hpp"

namespace vellumora::srs {

using db::Connection;

void to_json(nlohmann::ordered_json& j, const RewardEvent& e) {
    j = nlohmann::ordered_json::object();
    j["id"] = e.id;
    j["day"] = e.day;
    j["kind"] = e.kind;
    j["refKey"] = e.ref_key;
    j["xpDelta"] = e.xp_delta;
    j["meta"] = e.meta;
}

void to_json(nlohmann::ordered_json& j, const Challenge& c) {
    j = nlohmann::ordered_json::object();
    j["id"] = c.id;
    j["progress"] = c.progress;
    j["target"] = c.target;
    j["baseXp"] = c.base_xp;
    j["completed"] = c.completed;
    j["awarded"] = c.awarded;
}

void to_json(nlohmann::ordered_json& j, const RewardsSummary& s) {
    j = nlohmann::ordered_json::object();
    // The vectors here and under "recent" convert element by element through the two overloads
    // above, so a key renamed there changes this object too.
    j["challenges"] = s.challenges;
    j["freezeBalance"] = s.freeze_balance;
    j["bestShadowScore"] =
        s.best_shadow_score ? nlohmann::ordered_json(*s.best_shadow_score) : nullptr;
    j["bestDailyXp"] = s.best_daily_xp;
    j["recent"] = s.recent;
}

Result<bool> insert_reward_event(Connection& conn, std::int64_t ts, std::string_view day,
                                 std::string_view kind, std::string_view ref, std::int64_t xp_delta,
                                 std::string_view meta) {
    const auto changed = TRY(conn.execute(
        "INSERT OR IGNORE INTO reward_events (ts, day, kind, ref, xp_delta, meta) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6)",
        ts, day, kind, ref, xp_delta, meta));
    // An ignored duplicate is not an error in SQLite; a change count of 0 is the only sign that
    // the row was already there.
    return changed != 0;
}

Result<bool> reward_event_exists(Connection& conn, std::string_view day, std::string_view kind,
                                 std::string_view ref) {
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM reward_events WHERE day = ?1 AND kind = ?2 AND ref = ?3", day, kind,
        ref));
    return n.value_or(0) > 0;
}

Result<std::int64_t> count_daily_complete(Connection& conn, std::string_view day) {
    // The ref is not part of the filter, so rows of the same day with different refs are counted
    // separately.
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM reward_events WHERE day = ?1 AND kind = 'daily_complete'", day));
    return n.value_or(0);
}

Result<std::int64_t> freeze_balance(Connection& conn) {
    // Both counts sit in one statement and so see the same state of the table. Five grants and two
    // consumed freezes give 3.
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT (SELECT COUNT(*) FROM reward_events WHERE kind='freeze_grant') - (SELECT COUNT(*) "
        "FROM reward_events WHERE kind='freeze_consume')"));
    return n.value_or(0);
}

Result<std::optional<double>> max_score_between(Connection& conn, std::int64_t start_ms,
                                                std::int64_t end_ms) {
    // MAX without matching rows still returns one row, holding NULL. The outer optional therefore
    // stands for "no row" and the inner one for "no score"; value_or folds both into an empty
    // result. The end is exclusive, so adjoining ranges never count an attempt twice.
    auto v = TRY(conn.query_scalar<std::optional<double>>(
        "SELECT MAX(COALESCE(composite_score, pron_score)) FROM pronunciation_attempts WHERE "
        "created_at >= ?1 AND created_at < ?2",
        start_ms, end_ms));
    return v.value_or(std::nullopt);
}

Result<std::optional<double>> max_score_before(Connection& conn, std::int64_t start_ms) {
    auto v = TRY(conn.query_scalar<std::optional<double>>(
        "SELECT MAX(COALESCE(composite_score, pron_score)) FROM pronunciation_attempts WHERE "
        "created_at < ?1",
        start_ms));
    return v.value_or(std::nullopt);
}

Result<bool> score_record_today(Connection& conn, std::int64_t start_ms, std::int64_t end_ms) {
    const auto today = TRY(max_score_between(conn, start_ms, end_ms));
    // start_ms closes this range and opens the other, so an attempt made exactly then counts for
    // today only. With no earlier score there is nothing to beat, and the first scored day is no
    // record.
    const auto before = TRY(max_score_before(conn, start_ms));
    return today && before && *today > *before;
}

int lucky_multiplier(double pick) {
    // For a pick spread evenly over [0, 1) the multipliers 2, 3 and 5 come up in 70, 25 and 5
    // percent of wins.
    if (pick < 0.70) return 2;
    if (pick < 0.95) return 3;
    return 5;
}

Result<void> maybe_grant_lucky_bonus(Connection& conn, std::string_view source, std::int64_t id,
                                     std::int64_t base_xp) {
    const double chance = draw_unit();
    const double pick = draw_unit();
    // One instant gives both the timestamp and the day, so the row cannot carry a ts from one side
    // of midnight and a day from the other.
    const std::int64_t ts = study_now_ms();
    const std::string day = local_day_string(ts);
    const auto today = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COUNT(*) FROM reward_events WHERE kind='lucky' AND day=?1", day));
    // Losing the draw or reaching the day's cap is a normal outcome and returns success, so the
    // caller's practice row still stands.
    if (chance >= kLuckyChance || today.value_or(0) >= kLuckyPerDay) return {};
    const int mult = lucky_multiplier(pick);
    // Only the part above the base is stored: a base of 10 with multiplier 3 writes 20, which
    // together with the base makes 30.
    TRY(conn.execute(
        "INSERT OR IGNORE INTO reward_events (ts, day, kind, ref, xp_delta, meta) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6)",
        ts, day, "lucky", fmt::format("{}:{}", source, id), base_xp * (mult - 1),
        fmt::format("{{\"mult\":{}}}", mult)));
    return {};
}

Result<std::pair<std::int64_t, std::int64_t>> xp_totals(const db::DbPool& pool,
                                                        std::int64_t since_ms) {
    auto conn = TRY(db::db_conn(pool));
    // SUM over an empty table is NULL, which COALESCE turns into 0.
    const auto all = TRY(
        conn->query_scalar<std::int64_t>("SELECT COALESCE(SUM(xp_delta), 0) FROM reward_events"));
    const auto since = TRY(conn->query_scalar<std::int64_t>(
        "SELECT COALESCE(SUM(xp_delta), 0) FROM reward_events WHERE ts >= ?1", since_ms));
    return std::pair{all.value_or(0), since.value_or(0)};
}

Result<RewardsSummary> rewards_summary(const db::DbPool& pool, std::vector<Challenge> challenges,
                                       std::int64_t today_xp, std::int64_t best_earlier_day_xp) {
    auto conn = TRY(db::db_conn(pool));
    RewardsSummary out;
    out.freeze_balance = TRY(freeze_balance(*conn));
    auto best = TRY(conn->query_scalar<std::optional<double>>(
        "SELECT MAX(COALESCE(composite_score, pron_score)) FROM pronunciation_attempts"));
    out.best_shadow_score = best.value_or(std::nullopt);
    // Descending order is what lets LIMIT keep the newest rows; the reverse below then puts them
    // in the order they were added.
    out.recent = TRY(conn->query_rows(
        "SELECT id, day, kind, ref, xp_delta, meta FROM reward_events ORDER BY id DESC LIMIT 20",
        [](const db::Statement& st) {
            return RewardEvent{st.get_i64(0),  st.get_text(1), st.get_text(2),
                               st.get_text(3), st.get_i64(4),  st.get_text(5)};
        }));
    std::reverse(out.recent.begin(), out.recent.end());
    out.challenges = std::move(challenges);
    out.best_daily_xp = std::max(today_xp, best_earlier_day_xp);
    return out;
}

}  // namespace vellumora::srs
