/*
 * Builds the progression snapshot afresh from the database: the rewards step runs first, then the
 * all-time and weekly figures are read, then the stored settings and frozen days, and the bonus
 * sums and rewards summary come last. Experience, level, week key and badges follow from those
 * numbers by plain arithmetic. mark_badges_celebrated writes the two badge settings that the next
 * snapshot reads back. Connections are taken one block at a time, so a row written between two
 * blocks can show in the later figures alone.
 */
#include "progress/progression.hpp"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "progress/reward_grants.hpp"
#include "progress/streak.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"

namespace vellumora::progress {
namespace {

using db::Connection;
using db::Transaction;

constexpr std::int64_t kMsPerDay = 86'400'000;
using Celebrations = std::map<std::string, std::int64_t>;

// All or nothing: one value that does not read as an integer fails the whole map, so a caller gets
// no partial list of celebrations.
Result<Celebrations> celebrations_from_text(std::string_view text) {
    const Json doc = TRY(parse_strict(text));
    if (!doc.is_object()) return fail(mismatch_detail(doc, "a map"));
    Celebrations out;
    for (const auto& [id, at] : doc.items()) out[id] = TRY(as_i64(at));
    return out;
}

Result<std::int64_t> count(Connection& conn, std::string_view sql) {
    return TRY(conn.query_scalar<std::int64_t>(sql)).value_or(0);
}
// ?1 may stand several times in the SQL and is still bound once, as in the weekly review count
// over two tables.
Result<std::int64_t> count_since(Connection& conn, std::string_view sql, std::int64_t since) {
    return TRY(conn.query_scalar<std::int64_t>(sql, since)).value_or(0);
}

// The figures experience is made of, over all time or since a time.
struct Figures {
    std::int64_t pron = 0;
    std::int64_t dictation = 0;
    std::int64_t reviews = 0;
    // Kept in milliseconds so that rounding down to minutes happens once, on the sum: two chunks
    // of 90,000 ms make 3 minutes, not 2.
    std::int64_t watch_ms = 0;
    // Distinct pairs of subtitle line and day: five tries at one line on one day count 1, and a
    // try on the next day adds 1.
    std::int64_t instant_lines = 0;
};

std::int64_t xp_of(const Figures& f, std::int64_t bonus) {
    return kPronXp * f.pron + kDictationXp * f.dictation + kReviewXp * f.reviews +
           kWatchMinuteXp * (f.watch_ms / 60'000 + f.instant_lines) + bonus;
}

}  // namespace

// For 500 xp the loop stops at level 3, since 50 × 9 = 450 fits and 50 × 16 = 800 does not;
// progress is (500 - 450) / (800 - 450), about 0.14.
Level level_for_xp(std::int64_t xp) {
    Level out;
    while (50 * (out.level + 1) * (out.level + 1) <= xp) ++out.level;
    const std::int64_t floor = 50 * out.level * out.level;
    const std::int64_t next = 50 * (out.level + 1) * (out.level + 1);
    // The divisor equals 50 × (2 × level + 1), so it is at least 50. A negative xp stays at level
    // 0, and the clamp turns its negative share into 0.
    out.progress =
        std::clamp(static_cast<double>(xp - floor) / static_cast<double>(next - floor), 0.0, 1.0);
    return out;
}

std::int64_t week_start_ms(std::int64_t now_ms) {
    std::int64_t d = now_ms / kMsPerDay;
    // Division truncates toward zero, so a time before 1970 with a remainder belongs one day
    // earlier: -1 ms gives day 0, corrected to day -1, and its week starts on day -3, Monday
    // 1969-12-29.
    if (now_ms % kMsPerDay < 0) --d;
    // 1970-01-01 was a Thursday: day d is (d + 3) mod 7 days after a Monday.
    const std::int64_t since_monday = ((d + 3) % 7 + 7) % 7;
    return (d - since_monday) * kMsPerDay;
}

std::string week_key(std::int64_t now_ms) {
    std::int64_t secs = now_ms / 1000;
    // Rounds down for the same reason: -1 ms falls in the last second of 1969, not the first of
    // 1970.
    if (now_ms % 1000 < 0) --secs;
    const time_t t = static_cast<time_t>(secs);
    std::tm tm{};
    char buf[32];
    // %G is the year the ISO week belongs to, which can differ from the calendar year: 2021-01-01
    // gives 2020-W53. If converting or formatting fails, the key of the epoch's week, 1970-W01, is
    // returned.
    if (gmtime_r(&t, &tm) == nullptr || std::strftime(buf, sizeof buf, "%G-W%V", &tm) == 0) {
        const time_t epoch = 0;
        gmtime_r(&epoch, &tm);
        std::strftime(buf, sizeof buf, "%G-W%V", &tm);
    }
    return buf;
}

void to_json(nlohmann::ordered_json& j, const ProgressionStatus& s) {
    j = nlohmann::ordered_json::object();
    j["xp"] = s.xp;
    j["level"] = s.level;
    j["levelProgress"] = s.level_progress;
    // ordered_json keeps its members in a vector, so adding another key to j may move them. The
    // reference src must be finished with before the next key is added; the same holds for badges
    // below.
    auto& src = j["xpBySource"] = nlohmann::ordered_json::object();
    src["pron"] = s.xp_by_source.pron;
    src["dictation"] = s.xp_by_source.dictation;
    src["reviews"] = s.xp_by_source.reviews;
    src["watch"] = s.xp_by_source.watch;
    src["instant"] = s.xp_by_source.instant;
    src["bonus"] = s.xp_by_source.bonus;
    j["weeklyXp"] = s.weekly_xp;
    j["weekKey"] = s.week_key;
    auto& badges = j["badges"] = nlohmann::ordered_json::array();
    for (const auto& b : s.badges) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["id"] = b.id;
        o["earned"] = b.earned;
        o["progress"] = b.progress;
        o["threshold"] = b.threshold;
        // An integer and nullptr have no common type, so the value is wrapped to let the
        // conditional yield JSON in both cases.
        o["celebratedAt"] = b.celebrated_at ? nlohmann::ordered_json(*b.celebrated_at) : nullptr;
        badges.push_back(std::move(o));
    }
    j["introPending"] = s.intro_pending;
    j["rewards"] = s.rewards;
}

Result<ProgressionStatus> progression_snapshot(const db::DbPool& pool, std::int64_t now_ms) {
    const std::string today = srs::local_day_string(now_ms);
    RewardsStepResult step = TRY(run_rewards_step(pool, now_ms, today));

    const std::int64_t week_start = week_start_ms(now_ms);
    // Both are filled by matching queries. A source added to one needs its counterpart in the
    // other, or weekly and total experience stop measuring the same things.
    Figures all, week;
    std::vector<std::string> active;
    {
        auto conn = TRY(db::db_conn(pool));
        all.pron = TRY(count(*conn, "SELECT COUNT(*) FROM pronunciation_attempts"));
        all.dictation = TRY(count(*conn, "SELECT COUNT(*) FROM dictation_attempts"));
        all.reviews = TRY(count(*conn,
                                "SELECT (SELECT COUNT(*) FROM review_logs) + (SELECT COUNT(*) "
                                "FROM sentence_review_logs)"));
        // SUM over an empty table is NULL, which COALESCE turns into 0.
        all.watch_ms = TRY(count(*conn, "SELECT COALESCE(SUM(active_ms), 0) FROM watch_chunks"));
        all.instant_lines = TRY(count(*conn,
                                      "SELECT COUNT(*) FROM (SELECT DISTINCT subtitle_id, day FROM "
                                      "instant_shadow_attempts)"));
        active = TRY(activity_days(*conn));

        week.pron = TRY(
            count_since(*conn, "SELECT COUNT(*) FROM pronunciation_attempts WHERE created_at >= ?1",
                        week_start));
        week.dictation = TRY(count_since(
            *conn, "SELECT COUNT(*) FROM dictation_attempts WHERE created_at >= ?1", week_start));
        week.reviews = TRY(count_since(*conn,
                                       "SELECT (SELECT COUNT(*) FROM review_logs WHERE created_at "
                                       ">= ?1) + (SELECT COUNT(*) FROM sentence_review_logs WHERE "
                                       "created_at >= ?1)",
                                       week_start));
        week.watch_ms = TRY(count_since(
            *conn, "SELECT COALESCE(SUM(active_ms), 0) FROM watch_chunks WHERE created_at >= ?1",
            week_start));
        week.instant_lines =
            TRY(count_since(*conn,
                            "SELECT COUNT(*) FROM (SELECT DISTINCT subtitle_id, day FROM "
                            "instant_shadow_attempts WHERE created_at >= ?1)",
                            week_start));
    }

    Celebrations celebrated;
    std::vector<std::string> completed;
    // Default when no start day is stored; as text it sorts after any ordinary day.
    std::string rule = "9999-12-31";
    bool intro_done = false;
    DaySet frozen;
    {
        auto conn = TRY(db::db_conn(pool));
        if (auto stored = TRY(db::app_setting_get(*conn, kBadgesCelebratedKey))) {
            auto parsed = celebrations_from_text(*stored);
            if (parsed) {
                celebrated = std::move(*parsed);
            } else {
                // The stored text itself stays as it is until mark_badges_celebrated writes a new
                // map over it.
                std::fprintf(stderr, "[progression] resetting corrupt %s: %s\n",
                             kBadgesCelebratedKey, parsed.error().text().c_str());
            }
        }
        if (auto stored = TRY(db::app_setting_get(*conn, kStreakCompletedDaysKey))) {
            completed = completed_days_from_text(*stored).value_or(std::vector<std::string>{});
        }
        if (auto stored = TRY(db::app_setting_get(*conn, kStreakRuleSinceKey)))
            rule = std::move(*stored);
        // Nothing but the exact text "true" counts as done; a missing setting compares unequal.
        intro_done = TRY(db::app_setting_get(*conn, kBadgesIntroDoneKey)) ==
                     std::optional<std::string>("true");
        frozen = TRY(frozen_day_set(*conn));
    }
    const DaySet streak = streak_day_set(active, completed, rule);
    // Frozen days join the set for the streak badges, not the one for goal days. If streak holds
    // days 1, 2 and 4 and day 3 is frozen, covered runs for 4 days while GoalDays counts 3.
    DaySet covered = streak;
    covered.insert(frozen.begin(), frozen.end());

    ProgressionStatus out;
    bool any_earned = false;
    for (const auto& def : kBadgeDefinitions) {
        Badge b;
        b.id = std::string(def.id);
        switch (def.metric) {
            case BadgeMetric::BestStreak:
                b.progress = longest_run_length(covered);
                break;
            case BadgeMetric::WatchMs:
                b.progress = all.watch_ms;
                break;
            case BadgeMetric::Reviews:
                b.progress = all.reviews;
                break;
            case BadgeMetric::PronAttempts:
                b.progress = all.pron;
                break;
            case BadgeMetric::DictationAttempts:
                b.progress = all.dictation;
                break;
            case BadgeMetric::GoalDays:
                b.progress = static_cast<std::int64_t>(streak.size());
                break;
        }
        b.threshold = def.threshold;
        // Worked out anew on each call and reached at exactly the threshold, so 7 days earn
        // streak_7. The celebration time is looked up separately and does not depend on it.
        b.earned = b.progress >= b.threshold;
        if (auto it = celebrated.find(b.id); it != celebrated.end()) b.celebrated_at = it->second;
        any_earned = any_earned || b.earned;
        out.badges.push_back(std::move(b));
    }
    // With no badge earned there is nothing to introduce. Storing the flag now keeps intro_pending
    // false when the first badge is earned later; it turns true only if badges are earned while
    // the flag is unset.
    if (!any_earned && !intro_done) {
        TRY(db::app_setting_set(pool, kBadgesIntroDoneKey, "true"));
    }
    out.intro_pending = any_earned && !intro_done;

    // Read after the rewards step, so its grants are in these sums.
    const auto [bonus, weekly_bonus] = TRY(srs::xp_totals(pool, week_start));
    // step.challenges is moved from here and must not be read again. The two daily figures were
    // read before the grants, but they come from practice tables alone, so grants do not change
    // them.
    out.rewards = TRY(srs::rewards_summary(pool, std::move(step.challenges), step.xp.today,
                                           step.xp.best_earlier));
    out.xp_by_source = XpBySource{kPronXp * all.pron,
                                  kDictationXp * all.dictation,
                                  kReviewXp * all.reviews,
                                  kWatchMinuteXp * (all.watch_ms / 60'000),
                                  kInstantLineXp * all.instant_lines,
                                  bonus};
    out.xp = xp_of(all, bonus);
    const Level level = level_for_xp(out.xp);
    out.level = level.level;
    out.level_progress = level.progress;
    out.week_key = week_key(now_ms);
    out.weekly_xp = xp_of(week, weekly_bonus);
    return out;
}

Result<ProgressionStatus> progression_snapshot_now(const db::DbPool& pool) {
    return progression_snapshot(pool, srs::study_now_ms());
}

Result<void> mark_badges_celebrated(const db::DbPool& pool, const std::vector<std::string>& ids) {
    auto conn = TRY(db::db_conn(pool));
    // Begun before the map is read, so that two callers cannot both start from the same old map
    // and lose each other's ids.
    auto tx = TRY(Transaction::begin(*conn));
    Celebrations celebrated;
    if (auto stored = TRY(db::app_setting_get(*conn, kBadgesCelebratedKey))) {
        celebrated = celebrations_from_text(*stored).value_or(Celebrations{});
    }
    const std::int64_t now = srs::study_now_ms();
    // One time serves the whole call, and an id given twice is stored once.
    for (const auto& id : ids) celebrated.try_emplace(id, now);
    Json map = Json::object();
    for (const auto& [id, at] : celebrated) map[id] = at;
    // Both settings are written through the transaction's own connection, so they are committed
    // together.
    TRY(db::app_setting_set(*conn, kBadgesCelebratedKey, TRY(dump_compact(map))));
    TRY(db::app_setting_set(*conn, kBadgesIntroDoneKey, "true"));
    TRY(tx.commit());
    return {};
}

}  // namespace vellumora::progress
