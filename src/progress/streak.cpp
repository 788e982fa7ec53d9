/*
 * Turns stored practice into a streak: days become day numbers, a set of them is what counts, and
 * run lengths are measured over that set plus the days covered by freezes. Activity rows count by
 * themselves only before the stored rule day; from that day on a day counts through the
 * completed-days list in the settings. The status query drives the rest and also writes: it reads
 * today's credit and the activity, judges unrecorded past days, records today, spends freezes,
 * then measures. Days must be recorded before freezes are spent, because a freeze only bridges
 * back from a day already in the streak. The steps share state through the database, each on a
 * connection of its own.
 */
#include "progress/streak.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "srs/rewards.hpp"

namespace vellumora::progress {
namespace {

using db::Connection;
using db::Transaction;

// kActivityEvents is the opening part of the statement and has to define `ev` with a `day` column.
Result<std::int64_t> count_events_on_day(Connection& conn, std::string_view day) {
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        fmt::format("{}SELECT COUNT(*) FROM ev WHERE day = ?1", kActivityEvents), day));
    return n.value_or(0);
}

// The range is half-open, so a chunk stamped exactly at `end` belongs to the next day. COALESCE
// turns the NULL sum of an empty range into 0.
Result<std::int64_t> watch_ms_between(Connection& conn, std::int64_t start, std::int64_t end) {
    const auto n = TRY(conn.query_scalar<std::int64_t>(
        "SELECT COALESCE(SUM(active_ms), 0) FROM watch_chunks WHERE created_at >= ?1 AND "
        "created_at < ?2",
        start, end));
    return n.value_or(0);
}

// The credit of every day in [from, to): its events plus its whole watch units. Only days with
// some credit appear.
Result<std::map<std::string, std::int64_t>> credit_per_day(Connection& conn, std::string_view from,
                                                           std::string_view to) {
    std::map<std::string, std::int64_t> events;
    // A table name cannot be a bound parameter, so it is formatted in while the bounds are bound.
    // The range test compares day texts and so relies on their text order being date order.
    for (const char* table : kActivityTables) {
        auto st = TRY(conn.prepare_cached(fmt::format(
            "SELECT day, COUNT(*) FROM {} WHERE day >= ?1 AND day < ?2 GROUP BY day", table)));
        TRY(st->bind_all(from, to));
        while (TRY(st->step())) events[st->get_text(0)] += st->get_i64(1);
    }
    auto st = TRY(conn.prepare_cached(
        "SELECT day, COALESCE(SUM(active_ms), 0) FROM watch_chunks WHERE day >= ?1 AND day < ?2 "
        "GROUP BY day"));
    // The division comes after the day's sum, so fractions of a unit add up across chunks: two
    // chunks of 0.6 unit give 1, where dividing each chunk would give 0.
    TRY(st->bind_all(from, to));
    while (TRY(st->step())) events[st->get_text(0)] += st->get_i64(1) / kWatchUnitMs;
    return events;
}

// Assumes no order in the list and skips texts that are not days; empty when none parses.
std::optional<std::int64_t> last_day_number(const std::vector<std::string>& days) {
    std::optional<std::int64_t> last;
    for (const auto& d : days) {
        if (auto n = srs::day_number(d); n && (!last || *n > *last)) last = n;
    }
    return last;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const StreakStatus& s) {
    j = nlohmann::ordered_json::object();
    j["streakDays"] = s.streak_days;
    j["bestStreak"] = s.best_streak;
    j["todayCount"] = s.today_count;
    j["dailyGoal"] = s.daily_goal;
    j["goalMetToday"] = s.goal_met_today;
    j["frozenInStreak"] = s.frozen_in_streak;
}

// Text that is no 64-bit integer gives the default, while a number out of range is clamped. So
// "12x" and "" give kDefaultDailyGoal, and "-7" gives kMinDailyGoal.
std::int64_t parse_daily_goal(const std::optional<std::string>& stored) {
    if (!stored) return kDefaultDailyGoal;
    std::string_view s = *stored;
    bool negative = false;
    // from_chars accepts no plus sign, and no minus for an unsigned target, so the sign is taken
    // off by hand.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.front() == '+' || s.front() == '-') return kDefaultDailyGoal;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // The end check refuses trailing characters; the error code covers missing digits and values
    // beyond 64 bits.
    if (ec != std::errc() || end != s.data() + s.size()) return kDefaultDailyGoal;
    // Signed 64 bits: up to 2^63 - 1, or 2^63 with a minus sign.
    constexpr std::uint64_t kMaxMagnitude = 9'223'372'036'854'775'807ull;
    if (magnitude > kMaxMagnitude + (negative ? 1 : 0)) return kDefaultDailyGoal;
    // Must come before the cast below: a magnitude of 2^63, allowed with a minus sign, does not
    // fit a signed 64-bit integer.
    if (negative) return kMinDailyGoal;
    return std::clamp(static_cast<std::int64_t>(magnitude), kMinDailyGoal, kMaxDailyGoal);
}

// One element that is not a string fails the whole list. The strings are not checked to be days
// here; the callers that convert them to day numbers skip those that do not parse.
Result<std::vector<std::string>> completed_days_from_text(std::string_view text) {
    auto doc = TRY(parse_strict(text));
    if (!doc.is_array()) return fail(mismatch_detail(doc, "a sequence"));
    std::vector<std::string> out;
    out.reserve(doc.size());
    for (const auto& v : doc) {
        if (!v.is_string()) return fail(mismatch_detail(v, "a string"));
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Reads, extends and writes the list in one transaction, and returns it as it then stands even
// when `goal_met` is false. Marking a day twice leaves a single entry.
Result<std::vector<std::string>> mark_streak_day_completed(const db::DbPool& pool,
                                                           std::string_view day, bool goal_met) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    std::vector<std::string> days;
    if (auto stored = TRY(db::app_setting_get(*conn, kStreakCompletedDaysKey))) {
        auto parsed = completed_days_from_text(*stored);
        if (parsed) {
            days = std::move(*parsed);
        } else {
            // Unreadable text counts as an empty list. The setting is rewritten only when a day is
            // added below.
            std::fprintf(stderr, "[streak] resetting corrupt %s: %s\n", kStreakCompletedDaysKey,
                         parsed.error().text().c_str());
        }
    }
    if (goal_met && std::find(days.begin(), days.end(), day) == days.end()) {
        days.emplace_back(day);
        TRY(db::app_setting_set(*conn, kStreakCompletedDaysKey, TRY(dump_compact(Json(days)))));
    }
    TRY(tx.commit());
    return days;
}

Result<DaySet> frozen_day_set(Connection& conn) {
    DaySet out;
    auto st = TRY(conn.prepare_cached("SELECT day FROM reward_events WHERE kind='freeze_consume'"));
    while (TRY(st->step())) {
        if (auto n = srs::day_number(st->get_text(0))) out.insert(*n);
    }
    return out;
}

// Bridges the gap just before `today`, all or nothing. With today = 104 and the last covered day
// 100, yesterday is 103 and the gap is 3 (days 101 to 103): three held freezes are spent, two
// leave everything as it was. `today` may also be a past day that is being judged late. The check
// and the inserts share one transaction, and the result is the full frozen set, new days included.
Result<DaySet> consume_streak_freeze(const db::DbPool& pool, const DaySet& streak_days,
                                     std::int64_t today) {
    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    DaySet frozen = TRY(frozen_day_set(*conn));
    const std::int64_t yesterday = today - 1;
    auto done = [&]() -> Result<DaySet> {
        TRY(tx.commit());
        return frozen;
    };
    // Nothing to bridge unless today counts and yesterday is covered by neither practice nor a
    // freeze.
    if (streak_days.empty() || !streak_days.contains(today) || streak_days.contains(yesterday) ||
        frozen.contains(yesterday)) {
        return done();
    }
    std::optional<std::int64_t> last;
    // Finds the latest covered day before yesterday. lower_bound gives the first day not before
    // yesterday, so its predecessor is the one wanted. Frozen days take part, so a gap is measured
    // from the end of an earlier bridge.
    for (const DaySet* set : std::initializer_list<const DaySet*>{&streak_days, &frozen}) {
        auto it = set->lower_bound(yesterday);
        if (it != set->begin()) {
            const std::int64_t d = *std::prev(it);
            if (!last || d > *last) last = d;
        }
    }
    if (!last) return done();
    const std::int64_t gap = yesterday - *last;
    const std::string first_gap_day = srs::day_from_number(*last + 1);
    // Only freezes granted before the gap's first day count, less those spent before it; one won
    // during the gap or after it cannot cover it.
    const auto held = TRY(conn->query_scalar<std::int64_t>(
        "SELECT (SELECT COUNT(*) FROM reward_events WHERE kind='freeze_grant' AND day < ?1) - "
        "(SELECT COUNT(*) FROM reward_events WHERE kind='freeze_consume' AND day < ?1)",
        first_gap_day));
    if (gap <= 0 || held.value_or(0) < gap) return done();
    const std::int64_t ts = srs::study_now_ms();
    // Each event carries the bridged day as its day but the present moment as its time stamp.
    for (std::int64_t d = *last + 1; d <= yesterday; ++d) {
        TRY(srs::insert_reward_event(*conn, ts, srs::day_from_number(d), "freeze_consume", "", 0,
                                     "{}"));
        frozen.insert(d);
    }
    return done();
}

// With rule day 200, activity on day 199 counts by itself, while day 200 needs an entry in
// `completed`. A rule text that is not a day sets no limit, so all activity counts. Completed days
// count on either side of the rule day.
DaySet streak_day_set(const std::vector<std::string>& activity,
                      const std::vector<std::string>& completed, std::string_view rule_since) {
    const auto rule = srs::day_number(rule_since);
    DaySet out;
    for (const auto& d : activity) {
        if (auto n = srs::day_number(d); n && (!rule || *n < *rule)) out.insert(*n);
    }
    for (const auto& d : completed) {
        if (auto n = srs::day_number(d)) out.insert(*n);
    }
    return out;
}

Result<std::vector<std::string>> activity_days(Connection& conn) {
    // Each table on its own day index gives its distinct days in order without a sort; the union
    // of the four is merged here.
    std::set<std::string> days;
    for (const char* table : kActivityTables) {
        auto st = TRY(conn.prepare_cached(fmt::format("SELECT DISTINCT day FROM {}", table)));
        while (TRY(st->step())) days.insert(st->get_text(0));
    }
    return std::vector<std::string>(days.begin(), days.end());
}

// A day not yet in the set does not break the run, which is then counted up to the day before. For
// {7, 8, 9}, day 10 gives 3 and day 11 gives 0.
std::int64_t current_run_length(const DaySet& days, std::int64_t day) {
    std::int64_t d = days.contains(day) ? day : day - 1;
    std::int64_t n = 0;
    while (days.contains(d)) {
        ++n;
        --d;
    }
    return n;
}

// Relies on DaySet iterating in ascending order. {1, 2, 5, 6, 7} gives runs of 1, 2, 1, 2, 3 and
// so 3; an empty set gives 0.
std::int64_t longest_run_length(const DaySet& days) {
    std::int64_t best = 0, run = 0;
    std::optional<std::int64_t> prev;
    for (std::int64_t d : days) {
        run = prev && d == *prev + 1 ? run + 1 : 1;
        best = std::max(best, run);
        prev = d;
    }
    return best;
}

Result<void> insert_watch_chunk(const db::DbPool& pool, std::int64_t video_id,
                                std::int64_t active_ms) {
    // One time stamp gives both created_at and day. Today's watch time is summed by created_at and
    // past days' by day, so the two must agree.
    const std::int64_t ts = srs::study_now_ms();
    auto conn = TRY(db::db_conn(pool));
    TRY(conn->execute(
        "INSERT INTO watch_chunks (video_id, active_ms, created_at, day) VALUES (?1, ?2, ?3, ?4)",
        video_id, active_ms, ts, srs::local_day_string(ts)));
    return {};
}

Result<StreakStatus> streak_status_query(const db::DbPool& pool) {
    // Read once, so that every step below judges the same day even if midnight passes meanwhile.
    const std::string today = srs::local_day_string(srs::study_now_ms());
    StreakStatus out;
    out.daily_goal = parse_daily_goal(TRY(db::app_setting_get(pool, kDailyGoalKey)));
    const auto bounds = srs::local_day_bounds(today);
    if (!bounds) return fail("malformed local day " + today);

    std::int64_t events_today = 0;
    std::vector<std::string> active;
    {
        auto conn = TRY(db::db_conn(pool));
        events_today = TRY(count_events_on_day(*conn, today));
        const std::int64_t watched = TRY(watch_ms_between(*conn, bounds->first, bounds->second));
        // The same measure as credit_per_day: events plus whole watch units of the day's total.
        out.today_count = events_today + watched / kWatchUnitMs;
        active = TRY(activity_days(*conn));
    }

    const std::int64_t today_number = srs::day_number(today).value_or(0);
    std::string rule = today;
    bool goal_met = false;
    if (auto stored = TRY(db::app_setting_get(pool, kStreakRuleSinceKey))) {
        rule = std::move(*stored);
        // The first day stays lenient all day: the query that recorded it usually ran at start,
        // before any practice, and must not make the day's first reviews count for nothing.
        goal_met = out.today_count >= out.daily_goal || (rule == today && events_today > 0);
        // Days since the last recorded one that no status query looked at are judged now, in
        // date order, each with its own freeze bridging, before today is.
        const auto rule_number = srs::day_number(rule);
        if (rule_number) {
            std::vector<std::string> recorded;
            if (auto list = TRY(db::app_setting_get(pool, kStreakCompletedDaysKey))) {
                recorded = completed_days_from_text(*list).value_or(std::vector<std::string>{});
            }
            const auto last = last_day_number(recorded);
            // Starts after the last recorded day but never before the rule day. With rule day 200:
            // last recorded 205 gives 206; 150 or none gives 200.
            const std::int64_t from = std::max(*rule_number, last ? *last + 1 : *rule_number);
            if (from < today_number) {
                std::map<std::string, std::int64_t> credits;
                {
                    auto conn = TRY(db::db_conn(pool));
                    credits = TRY(credit_per_day(*conn, srs::day_from_number(from), today));
                }
                // The map iterates by day text, which gives the date order the bridging needs.
                for (const auto& [day, credit] : credits) {
                    const auto n = srs::day_number(day);
                    // Past days are measured against the goal as it is set now, without the first
                    // day's leniency.
                    if (!n || *n < from || *n >= today_number || credit < out.daily_goal) continue;
                    // The refreshed list goes into the set on the next line; without the day just
                    // marked, the freeze step would return at once.
                    recorded = TRY(mark_streak_day_completed(pool, day, true));
                    TRY(consume_streak_freeze(pool, streak_day_set(active, recorded, rule), *n));
                }
            }
        }
    } else {
        // From here on today's activity no longer counts by itself, so today joins the streak only
        // through the completed list.
        TRY(db::app_setting_set(pool, kStreakRuleSinceKey, today));
        // The first day is judged leniently: any practice at all meets it.
        goal_met = events_today > 0 || out.today_count >= out.daily_goal;
    }

    const auto completed = TRY(mark_streak_day_completed(pool, today, goal_met));
    // Read from the list, not from `goal_met`: a day once recorded stays met, even if the goal is
    // raised later that day.
    out.goal_met_today = std::find(completed.begin(), completed.end(), today) != completed.end();
    const DaySet streak = streak_day_set(active, completed, rule);
    const DaySet frozen = TRY(consume_streak_freeze(pool, streak, today_number));
    DaySet covered = streak;
    covered.insert(frozen.begin(), frozen.end());
    out.streak_days = current_run_length(covered, today_number);
    // The same starting day as in current_run_length, so the loop visits exactly the days of the
    // run. A run of 8, 9, 10 with 9 frozen gives a streak of 3 with 1 frozen.
    const std::int64_t anchor = covered.contains(today_number) ? today_number : today_number - 1;
    for (std::int64_t i = 0; i < out.streak_days; ++i) {
        if (frozen.contains(anchor - i)) ++out.frozen_in_streak;
    }
    out.best_streak = longest_run_length(covered);
    return out;
}

}  // namespace vellumora::progress
