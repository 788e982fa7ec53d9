// Local days follow the computer's time zone, including a daylight-saving change at midnight.

#include <limits>

#include <gtest/gtest.h>

#include "srs/clock.hpp"
#include "srs/local_day.hpp"
#include "support/study_db.hpp"

namespace vellumora::testing {
namespace {

using namespace vellumora::study;
using namespace vellumora::srs;

// Standard time UTC−3; summer time UTC−2 from the first Sunday of October at 00:00 to the third
// Sunday of March at 00:00, so local midnight is skipped once a year and repeated once.
constexpr const char* kMidnightChangeZone = "AAA3BBB,M10.1.0/0,M3.3.0/0";

TEST(LocalDay, DayNumbersAndBack) {
    const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {
        {"1970-01-01", 0},           {"2000-03-01", 11017},
        {"1969-12-31", -1},          {"2024-02-29", 19782},
        {"2000-3-1", 11017},         {"+2000-03-01", 11017},
        {"2000-03-01-extra", 11017}, {"2000-03", std::nullopt},
        {"2000--01", std::nullopt},  {"x-03-01", std::nullopt},
        {"", std::nullopt},          {"99999999999999999-01-01", std::nullopt},
    };
    for (const auto& [text, number] : numbers) EXPECT_EQ(day_number(text), number) << text;

    EXPECT_EQ(day_from_number(0), "1970-01-01");
    EXPECT_EQ(day_from_number(-1), "1969-12-31");
    EXPECT_EQ(day_from_number(11017), "2000-03-01");
    EXPECT_EQ(day_from_number(std::numeric_limits<std::int64_t>::max()), "1970-01-01");
    EXPECT_EQ(day_from_number(std::numeric_limits<std::int64_t>::min()), "1970-01-01");
    for (std::int64_t n : {-700'000, -1, 0, 59, 60, 10'957, 20'000, 2'000'000}) {
        EXPECT_EQ(day_number(day_from_number(n)), n);
    }
}

TEST(LocalDay, AnInstantBelongsToItsLocalDate) {
    ScopedTimeZone zone("EST5");
    // 2025-01-02 04:30 UTC is 23:30 on the 1st in UTC−5.
    EXPECT_EQ(local_day_string(1'735'792'200'000), "2025-01-01");
    EXPECT_EQ(local_day_string(1'735'794'000'000), "2025-01-02");
    EXPECT_EQ(local_day_string(-1), "1969-12-31");
    // Far outside the calendar: today's local day, not an error.
    const ScopedStudyClock clock([] { return std::int64_t{1'735'794'000'000}; });
    EXPECT_EQ(local_day_string(std::numeric_limits<std::int64_t>::max()), "2025-01-02");
}

TEST(LocalDay, BoundsAcrossADaylightSavingChangeAtMidnight) {
    ScopedTimeZone zone(kMidnightChangeZone);
    // The change day is the short one: it starts at 01:00 summer time (03:00 UTC).
    auto change = local_day_bounds("2025-10-05");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->first, 1'759'633'200'000);
    EXPECT_EQ(change->second, 1'759'716'000'000);
    EXPECT_EQ(change->second - change->first, 23 * 3'600'000);
    auto before = local_day_bounds("2025-10-04");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->second, change->first);
    EXPECT_EQ(before->second - before->first, 24 * 3'600'000);
    // The day the change back ends (midnight comes once, at 23:00 the hour repeats) is long.
    auto long_day = local_day_bounds("2026-03-14");
    ASSERT_TRUE(long_day);
    EXPECT_EQ(long_day->second - long_day->first, 25 * 3'600'000);

    for (const char* bad :
         {"2025-13-01", "2025-02-30", "2025-1-05", "2025-10-05x", "", "abcd-ef-gh"}) {
        EXPECT_FALSE(local_day_bounds(bad)) << bad;
    }
}

TEST(LocalDay, ARepeatedMidnightStartsTheDayAtItsFirstOccurrence) {
    // Summer time ends at 01:00, so 00:00 to 01:00 of 2026-03-15 happens twice.
    ScopedTimeZone zone("CCC3DDD,M10.1.0/0,M3.3.0/1");
    auto day = local_day_bounds("2026-03-15");
    ASSERT_TRUE(day);
    EXPECT_EQ(day->first, 1'773'540'000'000);  // 00:00 summer time, 02:00 UTC
    EXPECT_EQ(day->second - day->first, 25 * 3'600'000);
}

}  // namespace
}  // namespace vellumora::testing
