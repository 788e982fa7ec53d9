/*
 * Converts between instants, local calendar dates, day texts and day counts. The C library alone
 * decides which local date an instant has, while pure integer arithmetic handles the calendar, so
 * stepping to the next date does not depend on the time zone. Local midnights are found by asking
 * the library for an instant and reading it back. Input that cannot be placed gives no value, or a
 * fallback date where a text must be returned.
 */
#include "srs/local_day.hpp"

#include <time.h>

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "srs/clock.hpp"

namespace vellumora::srs {
namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kMinYear = -32'767;
constexpr std::int64_t kMaxYear = 32'767;

// Rounds down where plain division rounds toward zero: -1 ms becomes second -1, not 0, and so
// falls on the day before 1970-01-01 in UTC.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool in_calendar(std::int64_t year) { return year >= kMinYear && year <= kMaxYear; }

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; callers test the month first.
int days_in_month(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// The local calendar date of `t`, when the C library can place it.
std::optional<CivilDate> local_date_of(time_t t) {
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
    return CivilDate{static_cast<std::int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// The instants at which the local clock reads `date` at `minute` minutes past midnight: zero, one
// or (in a repeated hour) two of them; the earliest, if any.
std::optional<time_t> earliest_local_instant(const CivilDate& date, int minute) {
    std::optional<time_t> best;
    // In a repeated hour the daylight flag chooses which of the two instants mktime gives, so both
    // values are tried and the earlier match is kept.
    for (int dst : {0, 1}) {
        std::tm tm{};
        tm.tm_year = static_cast<int>(date.year - 1900);
        tm.tm_mon = date.month - 1;
        tm.tm_mday = date.day;
        tm.tm_hour = minute / 60;
        tm.tm_min = minute % 60;
        tm.tm_sec = 0;
        tm.tm_isdst = dst;
        const time_t t = std::mktime(&tm);
        if (t == static_cast<time_t>(-1)) continue;
        std::tm back{};
        if (localtime_r(&t, &back) == nullptr) continue;
        // mktime shifts a time that does not exist, or one asked for with the wrong daylight flag,
        // instead of failing. Reading the instant back exposes such a shift.
        const bool same = back.tm_year + 1900 == date.year && back.tm_mon + 1 == date.month &&
                          back.tm_mday == date.day && back.tm_hour == minute / 60 &&
                          back.tm_min == minute % 60 && back.tm_sec == 0;
        if (same && (!best || t < *best)) best = t;
    }
    return best;
}

template <std::size_t N>
bool all_digits(std::string_view s) {
    if (s.size() != N) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<std::int64_t> parse_signed(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // A leading plus sign is accepted, as for any signed decimal number.
    if (s.front() == '+') {
        s.remove_prefix(1);
        // from_chars takes a minus but no plus. Once the plus is removed, "+-5" would read as -5
        // without this test.
        if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    }
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole piece must be used up, so "12x" is refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

CivilDate civil_from_days(std::int64_t z) {
    // Moves day 0 to 0000-03-01. Counting years from March puts the leap day at the end of a year,
    // and each era of 400 years has 146097 days. For 1970-01-01, z is 719468, era 4, doe 135080,
    // yoe 369, doy 306 and mp 10, which gives January 1 of 1600 + 369 + 1.
    z += 719'468;
    const std::int64_t era = floor_div(z, 146'097);
    const std::int64_t doe = z - era * 146'097;
    // Takes out the leap days before dividing, so the last day of a leap year does not spill into
    // the next one.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so their calendar year is one higher.
    return CivilDate{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::int64_t days_from_civil(const CivilDate& date) {
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    // Five months from March hold 153 days, which gives the days before month mp without a table.
    // February 29 has mp 11, so doy is 337 + 28 = 365, the last day of its year.
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

std::string format_civil(const CivilDate& date) {
    // The sign is written apart because a width of 4 would count it and turn year -1 into "-001".
    if (date.year < 0) return fmt::format("-{:04}-{:02}-{:02}", -date.year, date.month, date.day);
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::string local_day_string(std::int64_t ms) {
    const std::int64_t secs = floor_div(ms, kMsPerSecond);
    const std::int64_t days = floor_div(secs, kSecondsPerDay);
    std::optional<CivilDate> date;
    // The UTC year is tested before the library is called; the local year is tested again below,
    // since the zone can move the date into another year.
    if (in_calendar(civil_from_days(days).year)) date = local_date_of(static_cast<time_t>(secs));
    if (!date || !in_calendar(date->year)) {
        date = local_date_of(static_cast<time_t>(floor_div(study_now_ms(), kMsPerSecond)));
    }
    if (!date) return format_civil(CivilDate{});
    return format_civil(*date);
}

std::optional<std::int64_t> local_day_start(const CivilDate& date) {
    if (!in_calendar(date.year) || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > days_in_month(date.year, date.month)) {
        return std::nullopt;
    }
    // Minute 0 nearly always matches. Where clocks jump from 00:00 to 01:00, minutes 0 to 59 fail
    // to read back and minute 60 gives the start.
    for (int minute = 0; minute <= 180; ++minute) {
        if (auto t = earliest_local_instant(date, minute)) {
            return static_cast<std::int64_t>(*t) * kMsPerSecond;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> local_day_bounds(std::string_view day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    if (!all_digits<4>(day.substr(0, 4)) || !all_digits<2>(day.substr(5, 2)) ||
        !all_digits<2>(day.substr(8, 2))) {
        return std::nullopt;
    }
    CivilDate date;
    date.year = (day[0] - '0') * 1000 + (day[1] - '0') * 100 + (day[2] - '0') * 10 + (day[3] - '0');
    date.month = (day[5] - '0') * 10 + (day[6] - '0');
    date.day = (day[8] - '0') * 10 + (day[9] - '0');
    if (date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > days_in_month(date.year, date.month)) {
        return std::nullopt;
    }
    const auto start = local_day_start(date);
    if (!start) return std::nullopt;
    // The end is the next date's own start, not 24 hours later, because a clock change makes a day
    // shorter or longer. Going through the day count also carries 2024-12-31 to 2025-01-01.
    const auto end = local_day_start(civil_from_days(days_from_civil(date) + 1));
    if (!end) return std::nullopt;
    return std::pair{*start, *end};
}

std::optional<std::int64_t> day_number(std::string_view day) {
    std::int64_t parts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        if (start > day.size()) return std::nullopt;
        const std::size_t dash = day.find('-', start);
        const std::string_view piece = day.substr(
            start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        const auto v = parse_signed(piece);
        if (!v) return std::nullopt;
        parts[i] = *v;
        // One past the size marks that no dash followed, so "2024-01" fails at the third piece. A
        // text with a leading minus fails at once, as its first piece is empty.
        start = dash == std::string_view::npos ? day.size() + 1 : dash + 1;
    }
    const std::int64_t year = parts[0], month = parts[1], d = parts[2];
    // Every step is checked: numbers that do not fit give no day number rather than a wrong one.
    std::int64_t a = 0, y = 0, m = 0, t = 0, total = 0;
    if (__builtin_sub_overflow(14, month, &a)) return std::nullopt;
    // a is 1 for January and February and 0 for the other months, which again starts the year in
    // March.
    a /= 12;
    if (__builtin_add_overflow(year, 4800, &y) || __builtin_sub_overflow(y, a, &y)) {
        return std::nullopt;
    }
    if (__builtin_mul_overflow(a, 12, &t) || __builtin_add_overflow(month, t, &m) ||
        __builtin_sub_overflow(m, 3, &m)) {
        return std::nullopt;
    }
    std::int64_t md = 0;
    if (__builtin_mul_overflow(m, 153, &md) || __builtin_add_overflow(md, 2, &md)) {
        return std::nullopt;
    }
    md /= 5;
    std::int64_t yd = 0;
    if (__builtin_mul_overflow(y, 365, &yd)) return std::nullopt;
    // For 1970-01-01, y is 6769, m 10 and md 306, so 1 + 306 + 2470685 + 1692 - 67 + 16 = 2472633
    // and the result is 0. Parts out of range carry over: month 13 of 2024 equals January 2025.
    if (__builtin_add_overflow(d, md, &total) || __builtin_add_overflow(total, yd, &total) ||
        __builtin_add_overflow(total, y / 4, &total) ||
        __builtin_sub_overflow(total, y / 100, &total) ||
        __builtin_add_overflow(total, y / 400, &total) ||
        __builtin_sub_overflow(total, 2'472'633, &total)) {
        return std::nullopt;
    }
    return total;
}

std::string day_from_number(std::int64_t n) {
    // Beyond about ±12 million days no calendar year fits; checking first keeps the arithmetic
    // inside 64 bits.
    constexpr std::int64_t kFar = 20'000'000;
    if (n > kFar || n < -kFar) return format_civil(CivilDate{});
    const CivilDate date = civil_from_days(n);
    // A count such as 15000000 passes the first limit but lies beyond the last year, so it is
    // caught here.
    if (!in_calendar(date.year)) return format_civil(CivilDate{});
    return format_civil(date);
}

}  // namespace vellumora::srs
