/*
 * Gathers the sentence card statistics by running one query after another on a single connection
 * and filling one result struct, which to_json then writes out. One clock reading serves the due
 * count, today's bounds, the range start and the heat map. The optional card kind is bound into
 * each query, where NULL switches its filter off. Small helpers turn rows into day counts and
 * histogram bins, and one table of band edges serves both the SQL bucketing and the C++ lookup. An
 * error returns at once without partial figures, except for today's reviewed count.
 */
#include "study/sentence_stats.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_fields.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "study/sentence_srs.hpp"

namespace vellumora::study {
namespace {

using db::Connection;
using db::Statement;

// A fixed 24 hours, so a range counted in these need not start at local midnight.
constexpr std::int64_t kMsPerDay = 86'400'000;

// The upper edges of the stability bands and their labels; above the last edge: 180.
constexpr std::array<std::pair<double, double>, 9> kStabilityBands = {
    {{1, 0}, {3, 1}, {7, 3}, {14, 7}, {21, 14}, {30, 21}, {60, 30}, {90, 60}, {180, 90}}};
constexpr double kTopStabilityBand = 180;

// Turns the band table into a CASE over sc.stability, so the query must use the alias sc. The
// first matching WHEN wins, hence the edges must stay ascending: 20 fails < 14, matches < 21 and
// yields 14. A NULL stability matches no WHEN and would land in the ELSE band of 180, so the
// caller has to exclude NULLs.
std::string stability_bucket_sql() {
    std::string out = "CASE";
    for (const auto& [edge, label] : kStabilityBands) {
        out += fmt::format(" WHEN sc.stability < {} THEN {}", edge, label);
    }
    out += fmt::format(" ELSE {} END", kTopStabilityBand);
    return out;
}

// The inner join drops logs whose card row is gone, so deleting a card also takes its reviews out
// of these figures. Card status is not checked here, unlike in the card queries.
constexpr std::string_view kLogJoin =
    "FROM sentence_review_logs srl JOIN sentence_cards sc ON sc.card_id = srl.card_id";
// Integer division turns milliseconds into the seconds that 'unixepoch' expects; 'localtime' then
// picks the local calendar day.
constexpr std::string_view kLocalDateOfLog =
    "date(datetime(srl.created_at/1000,'unixepoch','localtime'))";

// The statement must select the day and the count in that order and take `since` as ?1 and `kind`
// as ?2. Days without rows get no entry, so the series can have gaps.
Result<std::vector<srs::DayCount>> day_counts(Connection& conn, const std::string& sql,
                                              std::int64_t since,
                                              const std::optional<std::string>& kind) {
    return conn.query_rows(
        sql,
        [](const Statement& st) {
            return srs::DayCount{st.get_text(0), st.get_i64(1)};
        },
        since, kind);
}

// Counts log rows, not cards: a card rated three times on one day adds 3 to that day.
Result<std::vector<srs::DayCount>> reviews_per_day(Connection& conn, std::int64_t since,
                                                   const std::optional<std::string>& kind) {
    return day_counts(conn,
                      fmt::format("SELECT {} AS day, COUNT(*) AS cnt {} WHERE srl.created_at >= "
                                  "?1 AND (?2 IS NULL OR sc.card_kind = ?2) GROUP BY day ORDER BY "
                                  "day",
                                  kLocalDateOfLog, kLogJoin),
                      since, kind);
}

// Expects the bucket and its count as the first two columns and `kind` as ?1. Only the bucket is
// multiplied by `scale`, never the count.
Result<std::vector<srs::HistogramBin>> histogram(Connection& conn, const std::string& sql,
                                                 const std::optional<std::string>& kind,
                                                 double scale) {
    return conn.query_rows(
        sql,
        [scale](const Statement& st) {
            return srs::HistogramBin{st.get_f64(0) * scale, st.get_i64(1)};
        },
        kind);
}

// The indexes follow the column order of the recent cards query in sentence_stats; change both
// together. A column that fails to read fails the whole call.
Result<SentenceStatsCard> read_recent(const Statement& st) {
    SentenceStatsCard c;
    c.card_id = TRY(st.get_checked<std::string>(0));
    c.text = TRY(st.get_checked<std::string>(1));
    c.card_kind = TRY(st.get_checked<std::string>(2));
    c.media_title = TRY(st.get_checked<std::string>(3));
    c.learning_state = TRY(st.get_checked<std::string>(4));
    c.interval_days = TRY(st.get_checked<std::int64_t>(5));
    c.difficulty = TRY(st.get_checked<std::optional<double>>(6));
    c.stability = TRY(st.get_checked<std::optional<double>>(7));
    c.due_at_ms = TRY(st.get_checked<std::optional<std::int64_t>>(8));
    c.created_at = TRY(st.get_checked<std::int64_t>(9));
    c.video_id = TRY(st.get_checked<std::optional<std::int64_t>>(10));
    c.start_ms = TRY(st.get_checked<std::int64_t>(11));
    return c;
}

}  // namespace

// Must give the same band as stability_bucket_sql. Edges are exclusive: 7 is not below 7, so it
// falls to the next entry and returns 7, while 6.9 returns 3. Anything below 1 returns 0.
double stability_band(double stability) {
    for (const auto& [edge, label] : kStabilityBands) {
        if (stability < edge) return label;
    }
    return kTopStabilityBand;
}

void to_json(nlohmann::ordered_json& j, const SentenceStats& s) {
    j = nlohmann::ordered_json::object();
    j["total"] = s.total;
    j["newCount"] = s.new_count;
    j["learningCount"] = s.learning_count;
    j["relearningCount"] = s.relearning_count;
    j["youngCount"] = s.young_count;
    j["matureCount"] = s.mature_count;
    j["dueNow"] = s.due_now;
    j["todayReviewed"] = s.today_reviewed;
    j["suspendedCount"] = s.suspended_count;
    j["dailyReviews"] = s.daily_reviews;
    j["dailyAdded"] = s.daily_added;
    j["heatmap"] = s.heatmap;
    j["intervalHistogram"] = s.interval_histogram;
    j["difficultyHistogram"] = s.difficulty_histogram;
    j["stabilityHistogram"] = s.stability_histogram;
    // ordered_json keeps its members in a vector, so adding a key to `j` can move the existing
    // ones. This reference must therefore be finished with before "recentCards" is added below.
    auto& ratings = j["ratingCounts"] = nlohmann::ordered_json::object();
    ratings["again"] = s.rating_counts.again;
    ratings["hard"] = s.rating_counts.hard;
    ratings["good"] = s.rating_counts.good;
    ratings["easy"] = s.rating_counts.easy;
    auto& recent = j["recentCards"] = nlohmann::ordered_json::array();
    for (const auto& c : s.recent_cards) {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        o["cardId"] = c.card_id;
        o["text"] = c.text;
        o["cardKind"] = c.card_kind;
        o["mediaTitle"] = c.media_title;
        o["learningState"] = c.learning_state;
        o["intervalDays"] = c.interval_days;
        o["difficulty"] = or_null(c.difficulty);
        o["stability"] = or_null(c.stability);
        o["dueAtMs"] = or_null(c.due_at_ms);
        o["createdAt"] = c.created_at;
        o["videoId"] = or_null(c.video_id);
        o["startMs"] = c.start_ms;
        recent.push_back(std::move(o));
    }
}

Result<SentenceStats> sentence_stats(const db::DbPool& pool, std::int64_t range_days,
                                     const std::optional<std::string>& kind) {
    const std::int64_t now = srs::study_now_ms();
    // A range of 7 starts 604,800,000 ms before now, usually in the middle of a day, so the first
    // day of a series may be counted only in part.
    const std::int64_t since = range_days < 1 ? 0 : now - range_days * kMsPerDay;
    auto conn = TRY(db::db_conn(pool));
    SentenceStats out;

    {
        // SUM over no rows is NULL, hence each COALESCE to 0. Suspended cards are also counted
        // under their learning state, so that figure overlaps the others and must not be added to
        // them. A Review card with an interval of 20 days is young, one with 21 is mature.
        auto st = TRY(conn->prepare_cached(
            "SELECT COUNT(*), COALESCE(SUM(CASE WHEN sc.learning_state = 'New' THEN 1 ELSE 0 END), "
            "0), COALESCE(SUM(CASE WHEN sc.learning_state = 'Learning' THEN 1 ELSE 0 END), 0), "
            "COALESCE(SUM(CASE WHEN sc.learning_state = 'Relearning' THEN 1 ELSE 0 END), 0), "
            "COALESCE(SUM(CASE WHEN sc.learning_state = 'Review' AND sc.interval_days < 21 THEN 1 "
            "ELSE 0 END), 0), COALESCE(SUM(CASE WHEN sc.learning_state = 'Review' AND "
            "sc.interval_days >= 21 THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN "
            "sc.suspended_at IS NOT NULL THEN 1 ELSE 0 END), 0) FROM sentence_cards sc WHERE "
            "sc.status = 'ready' AND (?1 IS NULL OR sc.card_kind = ?1)"));
        TRY(st->bind_all(kind));
        if (TRY(st->step())) {
            out.total = st->get_i64(0);
            out.new_count = st->get_i64(1);
            out.learning_count = st->get_i64(2);
            out.relearning_count = st->get_i64(3);
            out.young_count = st->get_i64(4);
            out.mature_count = st->get_i64(5);
            out.suspended_count = st->get_i64(6);
        }
    }
    // `now` is bound first, for the shared due rule, which leaves ?2 for the kind.
    out.due_now = TRY(conn->query_scalar<std::int64_t>(
                          fmt::format("SELECT COUNT(*) FROM sentence_cards sc WHERE {} AND (?2 "
                                      "IS NULL OR sc.card_kind = ?2)",
                                      srs::kSentenceDueRule),
                          now, kind))
                      .value_or(0);
    // Reviewed today: logs whose local date is today's, that is whose time lies in today's
    // local bounds. Only this figure falls back to 0 when it cannot be read.
    if (const auto bounds = srs::local_day_bounds(srs::local_day_string(now))) {
        // Here the kind is ?1 and the bounds are ?2 and ?3. The upper bound is exclusive, so a
        // review at the first instant of tomorrow is not counted.
        auto n = conn->query_scalar<std::int64_t>(
            fmt::format("SELECT COUNT(DISTINCT srl.card_id) {} WHERE srl.created_at >= ?2 AND "
                        "srl.created_at < ?3 AND (?1 IS NULL OR sc.card_kind = ?1)",
                        kLogJoin),
            kind, bounds->first, bounds->second);
        if (n) out.today_reviewed = n->value_or(0);
    }
    out.daily_reviews = TRY(reviews_per_day(*conn, since, kind));
    // Ignores the requested range: the heat map spans its own fixed number of days.
    out.heatmap = TRY(reviews_per_day(*conn, now - kStatsHeatmapDays * kMsPerDay, kind));
    out.daily_added = TRY(day_counts(
        *conn,
        "SELECT date(datetime(created_at/1000,'unixepoch','localtime')) AS day, COUNT(*) AS cnt "
        "FROM sentence_cards sc WHERE sc.created_at >= ?1 AND sc.status = 'ready' AND (?2 IS "
        "NULL OR sc.card_kind = ?2) GROUP BY day ORDER BY day",
        since, kind));
    {
        auto st = TRY(conn->prepare_cached(fmt::format(
            "SELECT srl.rating, COUNT(*) {} WHERE srl.created_at >= ?1 AND (?2 IS NULL OR "
            "sc.card_kind = ?2) GROUP BY srl.rating",
            kLogJoin)));
        TRY(st->bind_all(since, kind));
        // A rating without logs returns no row and keeps its 0. The comparison is exact, so any
        // other rating text is left out.
        while (TRY(st->step())) {
            const std::string rating = st->get_text(0);
            const std::int64_t n = st->get_i64(1);
            if (rating == "Again") out.rating_counts.again = n;
            if (rating == "Hard") out.rating_counts.hard = n;
            if (rating == "Good") out.rating_counts.good = n;
            if (rating == "Easy") out.rating_counts.easy = n;
        }
    }
    out.interval_histogram = TRY(histogram(
        *conn,
        "SELECT interval_days, COUNT(*) FROM sentence_cards sc WHERE "
        "sc.learning_state='Review' AND sc.interval_days > 0 AND sc.status = 'ready' AND (?1 IS "
        "NULL OR sc.card_kind = ?1) GROUP BY interval_days ORDER BY interval_days",
        kind, 1));
    // Rounding to an integer first groups nearby values: 0.53 becomes bucket 5 and is reported as
    // x = 50.
    out.difficulty_histogram = TRY(histogram(
        *conn,
        "SELECT CAST(ROUND(difficulty * 10) AS INTEGER) AS bucket, COUNT(*) FROM sentence_cards "
        "sc WHERE sc.difficulty IS NOT NULL AND sc.status = 'ready' AND (?1 IS NULL OR "
        "sc.card_kind = ?1) GROUP BY bucket ORDER BY bucket",
        kind, 10));
    // The NULL check keeps cards without a stability out of the top band.
    out.stability_histogram = TRY(histogram(
        *conn,
        fmt::format("SELECT {} AS bucket, COUNT(*) FROM sentence_cards sc WHERE sc.stability IS "
                    "NOT NULL AND sc.status = 'ready' AND (?1 IS NULL OR sc.card_kind = ?1) "
                    "GROUP BY bucket ORDER BY bucket",
                    stability_bucket_sql()),
        kind, 1));
    {
        // The left join keeps cards without a video, with an empty title. The requested range does
        // not limit this list.
        auto st = TRY(conn->prepare_cached(
            "SELECT sc.card_id, sc.text, sc.card_kind, COALESCE(v.title,''), sc.learning_state, "
            "sc.interval_days, sc.difficulty, sc.stability, sc.due_at_ms, sc.created_at, "
            "sc.video_id, sc.start_ms FROM sentence_cards sc LEFT JOIN videos v ON v.id = "
            "sc.video_id WHERE sc.status = 'ready' AND (?1 IS NULL OR sc.card_kind = ?1) ORDER BY "
            "sc.created_at DESC LIMIT 20"));
        TRY(st->bind_all(kind));
        while (TRY(st->step())) out.recent_cards.push_back(TRY(read_recent(*st)));
    }
    return out;
}

}  // namespace vellumora::study
