#pragma once
// When a scheduled job runs (Schedule) and what a built-in job does (AppAction): both travel and
// rest as compact JSON text, tagged by "kind" and "action". Reading is strict: the whole text is
// one value (white space around it allowed), a key given twice fails, integers must be plain
// integers in range, and besides the object form an array [tag, field...] is accepted. Values
// that read but make no sense (hour 25, weekday 9) are not refused; next_run_after gives them a
// defined result.
//
// next_run_after places times in the process's local time zone (TZ), as in force at the call.
// Pure apart from the zone; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.hpp"

namespace vellumora::jobs {

struct Every {
    std::uint32_t minutes = 0;
};
struct Daily {
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};
struct Weekly {
    std::uint32_t weekday = 0;  // 0 = Sunday ... 6 = Saturday
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
};
using Schedule = std::variant<Every, Daily, Weekly>;

struct ReviewDueReport {};
struct WeeklySummary {
    std::int64_t range_days = 0;
};
struct DbBackup {};
struct GenerateMissingSubtitles {
    std::int64_t max_items = 0;
};
using AppAction = std::variant<ReviewDueReport, WeeklySummary, DbBackup, GenerateMissingSubtitles>;

// The reader's description of the first fault: "missing field `minutes`", "unknown variant `x`,
// expected one of `every`, `daily`, `weekly`", "invalid type: floating point `30.0`, expected
// u32", "trailing characters at line 1 column 33", ...
[[nodiscard]] Result<Schedule> parse_schedule(std::string_view text);
[[nodiscard]] Result<AppAction> parse_app_action(std::string_view text);

// Compact, tag first, fields in declaration order: {"kind":"weekly","weekday":1,"hour":9,
// "minute":30}, {"action":"weekly_summary","range_days":7}.
[[nodiscard]] std::string write_schedule(const Schedule& schedule);
[[nodiscard]] std::string write_app_action(const AppAction& action);

// The next time the schedule is due after `now` (Unix seconds): every N minutes gives now + max(N,
// 5) minutes; daily and weekly the first local wall time strictly after now within 15 days (a
// repeated wall time its first instant, a skipped one the first minute after the gap that exists,
// up to 180 minutes on), or now + 24 h when there is none or hour/minute are out of range. None
// when `now` cannot be placed in the local zone.
[[nodiscard]] std::optional<std::int64_t> next_run_after(const Schedule& schedule,
                                                         std::int64_t now);

// The longest a schedule may legitimately put its next run ahead of now: an every-job's
// interval, a day and an hour for daily (a clock change included), eight days for weekly. A
// stored next run further ahead than this came from a clock that has since been set back.
[[nodiscard]] std::int64_t max_lead_seconds(const Schedule& schedule);

}  // namespace vellumora::jobs
