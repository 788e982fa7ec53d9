/*
 * Works out today's challenges and grants the rewards they and the day's records earn, in two
 * passes. The first reads and decides whether anything may be due; if so, the second measures
 * again inside a transaction and writes the grants to the reward ledger. The challenge pick
 * depends on the day's text alone, so both passes and later calls that day work on the same three.
 * Daily experience, summed from the practice tables, feeds both the experience challenge and the
 * daily record.
 */
#include "progress/reward_grants.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/ids.hpp"
#include "db/pool.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "progress/streak.hpp"
#include "srs/draws.hpp"
#include "srs/local_day.hpp"

namespace vellumora::progress {
namespace {

using db::Connection;
using db::Transaction;

// Yields the local date as YYYY-MM-DD text, so comparing two such days as text compares them in
// time.
constexpr std::string_view kLocalDateOfCreated =
    "date(datetime(created_at/1000,'unixepoch','localtime'))";

// The SQL takes the day as a half-open range, start included and end excluded, so an event on the
// boundary belongs to one day.
Result<std::int64_t> scalar(Connection& conn, const std::string& sql, std::int64_t start,
                            std::int64_t end) {
    const auto n = TRY(conn.query_scalar<std::int64_t>(sql, start, end));
    return n.value_or(0);
}

// Whether today is among the recorded completed days; none when the setting is missing or does
// not read as a list of days.
Result<bool> goal_met_on(Connection& conn, std::string_view today) {
    const auto stored = TRY(db::app_setting_get(conn, kStreakCompletedDaysKey));
    if (!stored) return false;
    auto days = completed_days_from_text(*stored);
    if (!days) return false;
    return std::find(days->begin(), days->end(), today) != days->end();
}

// The shortest decimal that reads back to `v`, without a fraction when it is whole.
std::string shortest(double v) {
    char buf[32];
    // The longest such text has 24 characters, which fits the buffer. 87.0 becomes 87 and 87.5
    // stays 87.5.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

// The shown progress is capped, while completion is judged on the uncapped figure: 12 against a
// target of 10 shows as 10 and completed.
srs::Challenge evaluated(const ChallengeTemplate& t, std::int64_t progress, bool awarded) {
    return srs::Challenge{std::string(t.id), std::min(progress, t.target), t.target,
                          t.base_xp,         progress >= t.target,         awarded};
}

}  // namespace

// A shuffle driven by a xorshift generator seeded with the day's hash. Changing the hash, the
// shifts or the list changes the pick for a given day, including one already partly awarded.
std::array<std::size_t, 3> pick_daily_challenges(std::string_view day) {
    std::uint64_t h = fnv1a_64(day);
    // A xorshift state of 0 would stay 0 for good; setting the lowest bit rules that out.
    if (!day.empty()) h |= 1;
    std::array<std::size_t, 7> list = {0, 1, 2, 3, 4, 5, 6};
    std::uint64_t x = h;
    // Places are settled from the last to the first, so the loop has to run down to 1 before the
    // first three are final. They come from a permutation, so they are three different templates.
    for (std::size_t i = 6; i >= 1; --i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::swap(list[i], list[x % (i + 1)]);
    }
    return {list[0], list[1], list[2]};
}

// The result is in the unit of the template's target and not capped. today_xp spares a second scan
// when the caller already has the day's experience; nullopt makes the function read it itself.
Result<std::int64_t> challenge_progress(Connection& conn, const ChallengeTemplate& t,
                                        std::string_view day, std::int64_t start, std::int64_t end,
                                        std::optional<std::int64_t> today_xp) {
    if (t.id == "shadow_lines") {
        return scalar(conn,
                      "SELECT COUNT(*) FROM pronunciation_attempts WHERE created_at >= ?1 AND "
                      "created_at < ?2",
                      start, end);
    }
    if (t.id == "pron_score") {
        // The composite score is preferred and pron_score stands in when it is NULL. With both
        // NULL the comparison is NULL and the attempt is not counted.
        return scalar(conn,
                      fmt::format("SELECT COUNT(*) FROM pronunciation_attempts WHERE created_at "
                                  ">= ?1 AND created_at < ?2 AND COALESCE(composite_score, "
                                  "pron_score) >= {}",
                                  kPronScoreThreshold),
                      start, end);
    }
    if (t.id == "review_cards") {
        return scalar(conn,
                      "SELECT (SELECT COUNT(*) FROM review_logs WHERE created_at >= ?1 AND "
                      "created_at < ?2) + (SELECT COUNT(*) FROM sentence_review_logs WHERE "
                      "created_at >= ?1 AND created_at < ?2)",
                      start, end);
    }
    if (t.id == "dictation") {
        return scalar(conn,
                      "SELECT COUNT(*) FROM dictation_attempts WHERE created_at >= ?1 AND "
                      "created_at < ?2",
                      start, end);
    }
    if (t.id == "watch_minutes") {
        // Integer division of the day's sum, so 119,999 ms count as 1 minute.
        return scalar(conn,
                      "SELECT COALESCE(SUM(active_ms), 0) / 60000 FROM watch_chunks WHERE "
                      "created_at >= ?1 AND created_at < ?2",
                      start, end);
    }
    if (t.id == "new_video") {
        // Counts videos practised on this day and on no earlier one, going by local dates rather
        // than start and end. If A was practised yesterday and today and B only today, the result
        // is 1. Watching alone does not count.
        const auto n = TRY(conn.query_scalar<std::int64_t>(
            fmt::format("WITH pd AS ( SELECT video_id, {0} AS day FROM pronunciation_attempts "
                        "UNION ALL SELECT video_id, {0} AS day FROM dictation_attempts ) SELECT "
                        "COUNT(DISTINCT video_id) FROM pd WHERE day = ?1 AND video_id NOT IN "
                        "(SELECT video_id FROM pd WHERE day < ?1)",
                        kLocalDateOfCreated),
            day));
        return n.value_or(0);
    }
    // "earn_xp": the templates are a fixed table, so no other id reaches here.
    if (today_xp) return *today_xp;
    return TRY(daily_xp_by_day(conn, day)).today;
}

// Reward events are not part of these sums, so bonuses neither advance the experience challenge
// nor set a daily record.
Result<DailyXp> daily_xp_by_day(Connection& conn, std::string_view day) {
    // Each table is grouped on its own day index and the sums are joined here: the same figures
    // as one grouped union, without sorting every event of every day.
    std::map<std::string, std::int64_t, std::less<>> per_day;
    // Adds one table's share to each day. The division comes before the weight, so part units are
    // dropped per day: 150,000 ms of watching count as 2 minutes.
    auto add = [&](const std::string& sql, std::int64_t weight,
                   std::int64_t divisor) -> Result<void> {
        auto st = TRY(conn.prepare_cached(sql));
        while (TRY(st->step())) per_day[st->get_text(0)] += st->get_i64(1) / divisor * weight;
        return {};
    };
    TRY(add("SELECT day, COUNT(*) FROM pronunciation_attempts GROUP BY day", kPronXp, 1));
    TRY(add("SELECT day, COUNT(*) FROM dictation_attempts GROUP BY day", kDictationXp, 1));
    TRY(add("SELECT day, COUNT(*) FROM review_logs GROUP BY day", kReviewXp, 1));
    TRY(add("SELECT day, COUNT(*) FROM sentence_review_logs GROUP BY day", kReviewXp, 1));
    TRY(add("SELECT day, COUNT(DISTINCT subtitle_id) FROM instant_shadow_attempts GROUP BY day",
            kInstantLineXp, 1));
    TRY(add("SELECT day, COALESCE(SUM(active_ms), 0) FROM watch_chunks GROUP BY day",
            kWatchMinuteXp, 60'000));
    DailyXp out;
    for (const auto& [d, xp] : per_day) {
        if (d == day) out.today = xp;
        // Compared as text, which is date order for YYYY-MM-DD. Days after the given one affect
        // neither figure, and a day without events leaves today at 0.
        if (d < day) out.best_earlier = std::max(out.best_earlier, xp);
    }
    return out;
}

// For an even draw from 0 up to 1, the chances are 50, 30, 15 and 5 percent, about 46 xp on
// average. A draw on a limit takes the next step: 0.5 gives 50.
std::int64_t daily_complete_xp(double draw) {
    if (draw < 0.5) return 25;
    if (draw < 0.8) return 50;
    if (draw < 0.95) return 75;
    return 150;
}

bool freeze_roll_won(double draw) { return draw < 0.2; }

// The chances are 40, 30, 15, 10 and 5 percent, 24.5 xp on average.
std::int64_t goal_jackpot_xp(double draw) {
    if (draw < 0.4) return 10;
    if (draw < 0.7) return 20;
    if (draw < 0.85) return 30;
    if (draw < 0.95) return 50;
    return 100;
}

// The first pass opens no transaction, so a call with nothing due ends without writing. Its
// findings only decide whether to go on; the second pass checks each grant again, since the data
// may have changed in between.
Result<RewardsStepResult> run_rewards_step(const db::DbPool& pool, std::int64_t now_ms,
                                           std::string_view today) {
    const auto bounds = srs::local_day_bounds(today);
    if (!bounds) return fail(fmt::format("malformed local day {}", today));
    const auto [start, end] = *bounds;
    const auto picks = pick_daily_challenges(today);

    RewardsStepResult out;
    bool pending = false;
    {
        auto conn = TRY(db::db_conn(pool));
        out.xp = TRY(daily_xp_by_day(*conn, today));
        bool all_done = true;
        for (std::size_t index : picks) {
            const auto& t = kChallengeTemplates[index];
            const auto progress =
                TRY(challenge_progress(*conn, t, today, start, end, out.xp.today));
            const bool awarded = TRY(srs::reward_event_exists(*conn, today, "challenge", t.id));
            out.challenges.push_back(evaluated(t, progress, awarded));
            const auto& c = out.challenges.back();
            if (c.completed && !c.awarded) pending = true;
            // An awarded challenge counts as done even if its progress has since dropped, in line
            // with the second pass, which goes by ledger rows.
            if (!c.completed && !c.awarded) all_done = false;
        }
        if (all_done && !TRY(srs::reward_event_exists(*conn, today, "daily_complete", ""))) {
            pending = true;
        }
        if (TRY(goal_met_on(*conn, today)) &&
            !TRY(srs::reward_event_exists(*conn, today, "goal_jackpot", ""))) {
            pending = true;
        }
        if (!TRY(srs::reward_event_exists(*conn, today, "pr", "best_shadow_score")) &&
            TRY(srs::score_record_today(*conn, start, end))) {
            pending = true;
        }
        // Without an earlier day of experience there is no record to beat, and equalling the best
        // is not enough: after a best of 120, 120 grants nothing and 121 does.
        if (out.xp.best_earlier > 0 && out.xp.today > out.xp.best_earlier &&
            !TRY(srs::reward_event_exists(*conn, today, "pr", "best_daily_xp"))) {
            pending = true;
        }
    }
    if (!pending) return out;

    auto conn = TRY(db::db_conn(pool));
    auto tx = TRY(Transaction::begin(*conn));
    // All three are drawn whatever is granted, so the draws do not depend on the day's state.
    const double completion_draw = srs::draw_unit();
    const double freeze_draw = srs::draw_unit();
    const double jackpot_draw = srs::draw_unit();
    auto grant = [&](std::string_view kind, std::string_view ref, std::int64_t xp,
                     const std::string& meta) {
        return srs::insert_reward_event(*conn, now_ms, today, kind, ref, xp, meta);
    };

    bool all_awarded = true;
    for (std::size_t index : picks) {
        const auto& t = kChallengeTemplates[index];
        // nullopt makes the experience challenge read its figure again inside the transaction
        // instead of using the first pass's.
        const auto progress = TRY(challenge_progress(*conn, t, today, start, end, std::nullopt));
        if (progress >= t.target) TRY(grant("challenge", t.id, t.base_xp, "{}"));
        // Asks the ledger rather than the progress, so a challenge awarded earlier today still
        // counts toward completing the day.
        const auto n = TRY(conn->query_scalar<std::int64_t>(
            "SELECT COUNT(*) FROM reward_events WHERE day = ?1 AND kind = 'challenge' AND ref = "
            "?2",
            today, t.id));
        if (n.value_or(0) == 0) all_awarded = false;
    }
    // This check also covers the freeze below; without it, later calls on a finished day could
    // roll for a freeze again.
    if (all_awarded && TRY(srs::count_daily_complete(*conn, today)) == 0) {
        std::string freeze = "none";
        if (freeze_roll_won(freeze_draw)) {
            // At a balance of 2 or more the won roll is noted as full and no freeze is granted. A
            // draw of 0.1 gives granted at balance 1 and full at balance 2; a draw of 0.2 gives
            // none.
            freeze = TRY(srs::freeze_balance(*conn)) < 2 ? "granted" : "full";
        }
        // Doubled braces are fmt's escape for single ones, so the stored text reads
        // {"freeze":"none"}.
        TRY(grant("daily_complete", "", daily_complete_xp(completion_draw),
                  fmt::format("{{\"freeze\":\"{}\"}}", freeze)));
        if (freeze == "granted") TRY(grant("freeze_grant", "", 0, "{}"));
    }
    if (TRY(goal_met_on(*conn, today))) {
        // Issued whenever the goal is met, with no look at the ledger here; a repeat for the same
        // day, kind and ref is left to insert_reward_event.
        TRY(grant("goal_jackpot", "", goal_jackpot_xp(jackpot_draw), "{}"));
    }
    const auto best_today = TRY(srs::max_score_between(*conn, start, end));
    const auto best_before = TRY(srs::max_score_before(*conn, start));
    // The first day with a score sets no record, as there is no earlier best to compare with.
    if (best_today && best_before && *best_today > *best_before) {
        TRY(grant("pr", "best_shadow_score", kRecordXp,
                  fmt::format("{{\"value\":{}}}", shortest(*best_today))));
    }
    const DailyXp xp = TRY(daily_xp_by_day(*conn, today));
    if (xp.best_earlier > 0 && xp.best_earlier < xp.today) {
        TRY(grant("pr", "best_daily_xp", kRecordXp, fmt::format("{{\"value\":{}}}", xp.today)));
    }
    for (auto& c : out.challenges) {
        // Read on the transaction's connection, so the grants just made are seen before the
        // commit. The progress figures and out.xp remain those of the first pass.
        c.awarded = TRY(srs::reward_event_exists(*conn, today, "challenge", c.id));
    }
    TRY(tx.commit());
    return out;
}

}  // namespace vellumora::progress
