#pragma once
// The reward ledger (`reward_events`): every bonus, challenge, record and freeze is one row,
// unique per (day, kind, ref) and written only through "INSERT OR IGNORE", so a grant happens at
// most once however often it is attempted. Also the lucky bonus that the attempt and review
// inserts draw inside their own transactions.
//
// The functions that take a Connection run on the caller's connection and so join its
// transaction; xp_totals and rewards_summary check a connection out of the pool themselves.
// Failures are SQLite's errors with SQLite's text. Safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace vellumora::db {
class Connection;
class DbPool;
}  // namespace vellumora::db

namespace vellumora::srs {

// The lucky bonus: drawn with this chance per practice row, at most this many per local day.
inline constexpr double kLuckyChance = 0.08;
inline constexpr std::int64_t kLuckyPerDay = 3;

// One row of the ledger as the progression reads it.
struct RewardEvent {
    std::int64_t id = 0;
    std::string day;
    std::string kind;
    std::string ref_key;
    std::int64_t xp_delta = 0;
    std::string meta;  // the stored JSON text, not parsed
};

// One of the day's challenges, as the daily challenges pick and measure it.
struct Challenge {
    std::string id;
    std::int64_t progress = 0;
    std::int64_t target = 0;
    std::int64_t base_xp = 0;
    bool completed = false;
    bool awarded = false;
};

struct RewardsSummary {
    std::vector<Challenge> challenges;
    std::int64_t freeze_balance = 0;
    std::optional<double> best_shadow_score;
    std::int64_t best_daily_xp = 0;
    std::vector<RewardEvent> recent;  // the 20 newest, oldest first
};

// The records as the page receives them, keys in field order: {"id","day","kind","refKey",
// "xpDelta","meta"} (meta as a JSON string holding the stored text), {"id","progress","target",
// "baseXp","completed","awarded"}, {"challenges","freezeBalance","bestShadowScore" (null when
// none),"bestDailyXp","recent"}.
void to_json(nlohmann::ordered_json& j, const RewardEvent& e);
void to_json(nlohmann::ordered_json& j, const Challenge& c);
void to_json(nlohmann::ordered_json& j, const RewardsSummary& s);

// Inserts one row unless (day, kind, ref) exists; true when a row was inserted.
[[nodiscard]] Result<bool> insert_reward_event(db::Connection& conn, std::int64_t ts,
                                               std::string_view day, std::string_view kind,
                                               std::string_view ref, std::int64_t xp_delta,
                                               std::string_view meta);
[[nodiscard]] Result<bool> reward_event_exists(db::Connection& conn, std::string_view day,
                                               std::string_view kind, std::string_view ref);
[[nodiscard]] Result<std::int64_t> count_daily_complete(db::Connection& conn, std::string_view day);
// "freeze_grant" rows minus "freeze_consume" rows, over all time.
[[nodiscard]] Result<std::int64_t> freeze_balance(db::Connection& conn);
// The best of COALESCE(composite_score, pron_score) over the pronunciation attempts created in
// [start_ms, end_ms), or before start_ms; none when no attempt there has a score.
[[nodiscard]] Result<std::optional<double>> max_score_between(db::Connection& conn,
                                                              std::int64_t start_ms,
                                                              std::int64_t end_ms);
[[nodiscard]] Result<std::optional<double>> max_score_before(db::Connection& conn,
                                                             std::int64_t start_ms);
// True only when both bests exist and the one of [start_ms, end_ms) is strictly greater.
[[nodiscard]] Result<bool> score_record_today(db::Connection& conn, std::int64_t start_ms,
                                              std::int64_t end_ms);

// Inside the caller's "BEGIN IMMEDIATE" transaction, right after the practice row's insert:
// draws the chance and the pick (always both, before any database access); unless the chance is
// at least 0.08 or today already has three "lucky" rows, writes one "lucky" row with ref
// "{source}:{id}", xp_delta base_xp × (multiplier − 1) and meta {"mult":N}, the multiplier
// being 2 (pick below 0.70), 3 (below 0.95) or 5. A failure here must fail the caller's insert.
[[nodiscard]] Result<void> maybe_grant_lucky_bonus(db::Connection& conn, std::string_view source,
                                                   std::int64_t id, std::int64_t base_xp);
// The multiplier a pick in [0, 1) gives.
[[nodiscard]] int lucky_multiplier(double pick);

// (bonus XP over all rows, bonus XP of rows with ts >= since_ms).
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> xp_totals(const db::DbPool& pool,
                                                                      std::int64_t since_ms);
// The summary for the progression: the freeze balance, the best pronunciation score ever, the
// 20 newest rewards oldest first, and bestDailyXp = max(today_xp, best_earlier_day_xp).
[[nodiscard]] Result<RewardsSummary> rewards_summary(const db::DbPool& pool,
                                                     std::vector<Challenge> challenges,
                                                     std::int64_t today_xp,
                                                     std::int64_t best_earlier_day_xp);

}  // namespace vellumora::srs
