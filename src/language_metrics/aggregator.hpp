#pragma once
// Measures per calendar period and the reads the speech-analysis charts make. A period (ISO
// week "2025-W01", month "2024-02", year "2024" of one speaker) is measured afresh from the
// joined cue texts of every processed source dated inside it, never averaged from the sources'
// own rows. Every statement takes its own pooled connection; nothing spans a period's read and
// its write, so of two runs at once the later write wins. Safe from any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "language_metrics/records.hpp"
#include "study/local_day.hpp"

namespace vellumora::db {
class DbPool;
}

namespace vellumora::language_metrics {

// The error of work stopped because the program is ending.
inline constexpr std::string_view kStopped = "the language analysis stopped: the program is ending";

// A date read strictly as "YYYY-MM-DD" (a real calendar date); "invalid date: {text}" otherwise.
[[nodiscard]] Result<study::CivilDate> parse_date(std::string_view text);

struct Period {
    std::string type;  // "week", "month" or "year"
    std::string key;
    bool operator<(const Period& o) const { return std::tie(type, key) < std::tie(o.type, o.key); }
};

// The week, month and year of a date.
[[nodiscard]] std::vector<Period> periods_of(const study::CivilDate& date);
// The first and last day of a period, computed back from its key. Fails with "invalid week key:
// {key}", "invalid ISO week: {key}", "invalid date: {text}" or "unknown period_type: {type}".
[[nodiscard]] Result<std::pair<std::string, std::string>> period_bounds(std::string_view type,
                                                                        std::string_view key);

// (speaker id, speech date) pairs.
using SpeakerDates = std::set<std::pair<std::string, std::string>>;

// Recomputes the week, month and year of every pair (a date that does not read is skipped):
// each distinct period once, from the joined cue texts of the speaker's processed sources in it
// (by speech date, each source's cues by start time, one space between texts). A period left
// without a processed source loses its row. Returns the number of distinct periods derived,
// those that lost their row included. The first database error ends the run (periods done
// stay done); a set `stop` ends it between periods with kStopped.
[[nodiscard]] Result<std::uint64_t> aggregate_periods(const db::DbPool& pool,
                                                      const SpeakerDates& pairs,
                                                      const std::atomic<bool>* stop = nullptr);

// The speaker's per-source rows dated from `start` to `end`, by date.
[[nodiscard]] Result<std::vector<DailyMetrics>> query_daily_metrics(const db::DbPool& pool,
                                                                    std::string_view speaker_id,
                                                                    std::string_view start,
                                                                    std::string_view end);
// The speaker's period rows of `period_type` lying wholly from `start` to `end`, by first day;
// "day" has none.
[[nodiscard]] Result<std::vector<AggregatedMetrics>> query_aggregated_metrics(
    const db::DbPool& pool, std::string_view speaker_id, std::string_view period_type,
    std::string_view start, std::string_view end);

// The column of a trend metric for the per-source ("day") or the period table; "unknown metric:
// {name}" for a name outside the list.
[[nodiscard]] Result<std::string_view> metric_column(std::string_view metric, bool daily);
// (date, value) of the metric for the speaker, by date: per source for "day", else per period
// of that type.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::optional<double>>>> query_trend_points(
    const db::DbPool& pool, std::string_view metric, std::string_view period_type,
    std::string_view speaker_id);
// One point per pair: the value (0 where absent) and the mean of the present values among the
// last `window` points ending there; no average before the window is full or with a window
// below 2.
[[nodiscard]] std::vector<TrendPoint> moving_averages(
    const std::vector<std::pair<std::string, std::optional<double>>>& pairs, std::int64_t window);

}  // namespace vellumora::language_metrics
