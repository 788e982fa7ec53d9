/*
 * Turns (speaker, date) pairs into distinct week, month and year keys, turns each key back into
 * its first and last day, and rewrites or deletes the stored row of that span. Keys are the only
 * link between the two halves, so a change to the format in periods_of needs the same change in
 * period_bounds. The chart queries check their arguments before they take a connection, then hand
 * over to the store. moving_averages works on the pairs already read and touches no database.
 */
#include "language_metrics/aggregator.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "core/time.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "language_metrics/metrics.hpp"
#include "language_metrics/store.hpp"

namespace vellumora::language_metrics {
namespace {

using study::civil_from_days;
using study::CivilDate;
using study::days_from_civil;
using study::format_civil;

// "day" stands for the per-source rows: the queries accept it, but period_bounds refuses it
// because no period row has that type.
constexpr std::string_view kDay = "day";
constexpr std::string_view kWeek = "week";
constexpr std::string_view kMonth = "month";
constexpr std::string_view kYear = "year";

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing itself: callers pass text that digits() accepted, at most nine characters long,
// so the value can't overflow.
std::int64_t number(std::string_view s) {
    std::int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Monday 0 ... Sunday 6; day 0 (1970-01-01) was a Thursday.
std::int64_t weekday(std::int64_t days) { return ((days % 7) + 7 + 3) % 7; }

// The Monday of ISO week 1 of `iso_year`: the week that holds January 4.
std::int64_t first_iso_monday(std::int64_t iso_year) {
    const std::int64_t jan4 = days_from_civil(CivilDate{iso_year, 1, 4});
    return jan4 - weekday(jan4);
}

// The ISO year and week of a day.
std::pair<std::int64_t, std::int64_t> iso_week(std::int64_t days) {
    // The Thursday of a week decides its ISO year. 2024-12-30 is a Monday, its Thursday is
    // 2025-01-02, so the year is 2025; week 1 of 2025 starts on that same Monday, and 3 / 7 + 1
    // gives week 1.
    const std::int64_t thursday = days - weekday(days) + 3;
    const std::int64_t year = civil_from_days(thursday).year;
    return {year, (thursday - first_iso_monday(year)) / 7 + 1};
}

std::int64_t non_negative_now() { return std::max<std::int64_t>(0, now_ms()); }

bool is_period_type(std::string_view type) {
    return type == kWeek || type == kMonth || type == kYear;
}

Result<void> check_period_type(std::string_view type) {
    if (type == kDay || is_period_type(type)) return {};
    return fail(fmt::format("unknown period_type: {}", type));
}

}  // namespace

Result<CivilDate> parse_date(std::string_view text) {
    const auto invalid = [&] { return fail(fmt::format("invalid date: {}", text)); };
    // The length test must come first: it keeps the indexing and the substr calls inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text.substr(0, 4)) ||
        !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) {
        return invalid();
    }
    const CivilDate date{number(text.substr(0, 4)), static_cast<int>(number(text.substr(5, 2))),
                         static_cast<int>(number(text.substr(8, 2)))};
    if (date.month < 1 || date.month > 12 || date.day < 1) return invalid();
    // A day past the month's end comes back as a day of the next month.
    const CivilDate back = civil_from_days(days_from_civil(date));
    // 2023-02-29 comes back as 2023-03-01 and is refused, while 2024-02-29 comes back unchanged.
    // The year needs no comparison, since two digits of day can't carry a date round to the same
    // month.
    if (back.month != date.month || back.day != date.day) return invalid();
    return date;
}

std::vector<Period> periods_of(const CivilDate& date) {
    // The week key carries the ISO year, which can differ from the calendar year at either end:
    // 2024-12-30 gives "2025-W01", "2024-12" and "2024".
    const auto [iso_year, week] = iso_week(days_from_civil(date));
    return {
        {std::string(kWeek), fmt::format("{:04}-W{:02}", iso_year, week)},
        {std::string(kMonth), fmt::format("{:04}-{:02}", date.year, date.month)},
        {std::string(kYear), fmt::format("{:04}", date.year)},
    };
}

Result<std::pair<std::string, std::string>> period_bounds(std::string_view type,
                                                          std::string_view key) {
    if (type == kWeek) {
        const auto dash = key.find("-W");
        // The part from the dash on must be exactly four characters, "-W" and two digits:
        // "2025-W01" has its dash at 4 and a size of 8. A year of at most nine digits keeps
        // number() within range.
        if (dash == std::string_view::npos || dash < 4 || !digits(key.substr(0, dash)) ||
            key.size() - dash != 4 || !digits(key.substr(dash + 2)) || dash > 9) {
            return fail(fmt::format("invalid week key: {}", key));
        }
        const std::int64_t year = number(key.substr(0, dash));
        const std::int64_t week = number(key.substr(dash + 2));
        // December 28 always lies in the year's last ISO week.
        const std::int64_t weeks = iso_week(days_from_civil(CivilDate{year, 12, 28})).second;
        // 2020 has 53 ISO weeks and 2024 has 52, so "2020-W53" passes and "2024-W53" fails.
        if (week < 1 || week > weeks) return fail(fmt::format("invalid ISO week: {}", key));
        // For "2025-W01" this is 2024-12-30, and the Sunday six days later is 2025-01-05: a week's
        // bounds may lie in two calendar years.
        const std::int64_t monday = first_iso_monday(year) + (week - 1) * 7;
        return std::pair{format_civil(civil_from_days(monday)),
                         format_civil(civil_from_days(monday + 6))};
    }
    if (type == kMonth) {
        // Adding a day lets parse_date check the key, so the error quotes the longer text:
        // "2024-13" fails as "invalid date: 2024-13-01".
        const auto first = TRY(parse_date(fmt::format("{}-01", key)));
        // The last day is the one before the next month's first, which takes care of month lengths
        // and leap years: "2024-02" ends the day before 2024-03-01, on 2024-02-29.
        const CivilDate next = first.month == 12 ? CivilDate{first.year + 1, 1, 1}
                                                 : CivilDate{first.year, first.month + 1, 1};
        return std::pair{format_civil(first),
                         format_civil(civil_from_days(days_from_civil(next) - 1))};
    }
    if (type == kYear) {
        const auto first = TRY(parse_date(fmt::format("{}-01-01", key)));
        return std::pair{format_civil(first), format_civil(CivilDate{first.year, 12, 31})};
    }
    return fail(fmt::format("unknown period_type: {}", type));
}

Result<std::uint64_t> aggregate_periods(const db::DbPool& pool, const SpeakerDates& pairs,
                                        const std::atomic<bool>* stop) {
    // The set removes duplicates, so two dates of one week cause a single recomputation of that
    // week for the speaker.
    std::set<std::tuple<std::string, std::string, std::string>> periods;
    for (const auto& [speaker, date] : pairs) {
        const auto day = parse_date(date);
        if (!day) continue;
        for (auto& p : periods_of(*day))
            periods.emplace(speaker, std::move(p.type), std::move(p.key));
    }
    for (const auto& [speaker, type, key] : periods) {
        // Tested before the first period too, so a flag that is already set lets nothing be
        // written; with no periods at all the result is 0, not kStopped.
        if (stop && stop->load()) return fail(std::string(kStopped));
        const auto [first, last] = TRY(period_bounds(type, key));
        std::string text;
        std::int64_t sources = 0;
        {
            // The block ends the lifetime of `read` and then of `conn` before the text is
            // measured, so the slow part holds neither a transaction nor a pooled connection.
            auto conn = TRY(db::db_conn(pool));
            // The sources and their cues from one snapshot.
            auto read = TRY(db::Transaction::begin(*conn, db::Transaction::Mode::Deferred));
            const auto in_period = TRY(processed_sources_in_range(*conn, speaker, first, last));
            if (in_period.empty()) {
                // The read ends before the delete. In WAL mode, a write inside it would have to
                // upgrade a snapshot that another writer may have made stale, which SQLite refuses
                // as busy.
                read.rollback();
                TRY(delete_aggregated_metrics(*conn, speaker, type, key));
                continue;
            }
            for (const auto& [source_id, video_id] : in_period) {
                for (const auto& line : TRY(speaker_video_lines(*conn, video_id, speaker))) {
                    // Without the space, the last word of one cue and the first of the next would
                    // become one token.
                    if (!text.empty()) text += ' ';
                    text += line.text;
                }
            }
            sources = static_cast<std::int64_t>(in_period.size());
        }
        // Sources that gave no text still lead to a row, with 0 tokens and no optional measures;
        // only a period without sources loses its row.
        const LexicalMetrics m = compute_metrics(text);
        auto conn = TRY(db::db_conn(pool));
        TRY(upsert_aggregated_metrics(*conn, speaker, type, key, first, last, sources, m,
                                      non_negative_now()));
    }
    return periods.size();
}

Result<std::vector<DailyMetrics>> query_daily_metrics(const db::DbPool& pool,
                                                      std::string_view speaker_id,
                                                      std::string_view start,
                                                      std::string_view end) {
    // Only the check matters here: the parsed dates are dropped and the original texts go to the
    // store. A start later than the end isn't refused.
    TRY(parse_date(start));
    TRY(parse_date(end));
    auto conn = TRY(db::db_conn(pool));
    return daily_metrics_in_range(*conn, speaker_id, start, end);
}

Result<std::vector<AggregatedMetrics>> query_aggregated_metrics(const db::DbPool& pool,
                                                                std::string_view speaker_id,
                                                                std::string_view period_type,
                                                                std::string_view start,
                                                                std::string_view end) {
    TRY(check_period_type(period_type));
    TRY(parse_date(start));
    TRY(parse_date(end));
    // Placed after the date checks, so a malformed date is an error for "day" as well.
    if (period_type == kDay) return std::vector<AggregatedMetrics>{};
    auto conn = TRY(db::db_conn(pool));
    return aggregated_metrics_in_range(*conn, speaker_id, period_type, start, end);
}

// The result views static text, not the caller's `metric`, so it stays valid after the call, and
// only names from this fixed list reach the trend query as a column.
Result<std::string_view> metric_column(std::string_view metric, bool daily) {
    static constexpr std::string_view kSame[] = {
        "ttr", "mattr", "mtld", "vocd_d", "avg_word_length", "avg_sentence_length"};
    for (const auto name : kSame) {
        if (metric == name) return name;
    }
    if (metric == "tokens" || metric == "total_tokens") {
        return daily ? std::string_view("tokens") : std::string_view("total_tokens");
    }
    return fail(fmt::format("unknown metric: {}", metric));
}

Result<std::vector<std::pair<std::string, std::optional<double>>>> query_trend_points(
    const db::DbPool& pool, std::string_view metric, std::string_view period_type,
    std::string_view speaker_id) {
    const bool daily = period_type == kDay;
    // An unknown period type counts as not daily for this lookup, but the next check refuses it
    // before any connection is taken.
    const auto column = TRY(metric_column(metric, daily));
    TRY(check_period_type(period_type));
    auto conn = TRY(db::db_conn(pool));
    return trend_values(*conn, daily, column, speaker_id, period_type);
}

std::vector<TrendPoint> moving_averages(
    const std::vector<std::pair<std::string, std::optional<double>>>& pairs, std::int64_t window) {
    std::vector<TrendPoint> out;
    out.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        TrendPoint p{pairs[i].first, pairs[i].second.value_or(0.0), std::nullopt};
        // Both tests protect the unsigned start of the window below: it can't wrap once i + 1
        // reaches a positive window. With window 3 the first average is at i = 2, over points 0 to
        // 2.
        if (window >= 2 && static_cast<std::int64_t>(i) + 1 >= window) {
            double sum = 0.0;
            std::size_t present = 0;
            for (std::size_t k = i + 1 - static_cast<std::size_t>(window); k <= i; ++k) {
                if (pairs[k].second) {
                    sum += *pairs[k].second;
                    ++present;
                }
            }
            // Absent values don't count as 0: for 4, none, 8 and window 3 the mean is 12 / 2 = 6.
            // A window with no present value leaves the average empty.
            if (present > 0) p.moving_avg = sum / static_cast<double>(present);
        }
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vellumora::language_metrics
