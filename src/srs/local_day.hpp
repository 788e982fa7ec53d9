#pragma once
// Local days: the "%Y-%m-%d" text of an instant's calendar date in the computer's time zone,
// stamped on every practice, review and reward row when it is written, and the day arithmetic the
// daily figures use (day bounds, day numbers).
//
// The time zone is the C library's (TZ, /etc/localtime); a test that changes TZ calls tzset()
// first. Pure functions of the zone; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vellumora::srs {

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// The local day of an instant in milliseconds since 1970 (negative stamps round toward the
// past). An instant too far from 1970 for the calendar gives the local day of the current time.
[[nodiscard]] std::string local_day_string(std::int64_t ms);

// The instant of local 00:00 of `date` in milliseconds since 1970: the earlier one when midnight
// occurs twice; when it does not occur, the first of 00:01, 00:02, ... 03:00 that does (a minute
// exists when it reads back as the same local date and time). None when no such minute exists.
[[nodiscard]] std::optional<std::int64_t> local_day_start(const CivilDate& date);

// [start of `day`, start of the next date) for a day text read strictly as "YYYY-MM-DD"; none
// when it does not read as a valid date or either start does not exist.
[[nodiscard]] std::optional<std::pair<std::int64_t, std::int64_t>> local_day_bounds(
    std::string_view day);

// Days since 1970-01-01 of a day text: its first three '-'-separated pieces read as signed
// decimal integers (year, month, day; not range-checked, later pieces ignored). None when a piece
// is missing, empty or not a number, or the sum does not fit.
[[nodiscard]] std::optional<std::int64_t> day_number(std::string_view day);

// The day text of 1970-01-01 plus `n` days; "1970-01-01" when that date is outside the
// calendar (years -32767 to 32767).
[[nodiscard]] std::string day_from_number(std::int64_t n);

// The proleptic Gregorian date of a day count since 1970-01-01, and back.
[[nodiscard]] CivilDate civil_from_days(std::int64_t days);
[[nodiscard]] std::int64_t days_from_civil(const CivilDate& date);
// "YYYY-MM-DD" (a negative year keeps its sign: "-0001-01-01").
[[nodiscard]] std::string format_civil(const CivilDate& date);

}  // namespace vellumora::srs
