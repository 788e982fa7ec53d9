/*
 * Checks the text forms of schedules and app actions, and the calculation of a job's next run.
 * Texts go through the parser and accepted ones back through the writer, so a case can cover both
 * directions. Next runs are compared as Unix seconds under a time zone fixed for the test. The
 * local() helper turns wall times into those seconds using the zone in force, so the ScopedTz has
 * to exist before it is called.
 */
#include "jobs/schedule.hpp"

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace vellumora::jobs {
namespace {

TEST(ScheduleText, ReadingRules) {
    struct Case {
        const char* text;
        bool ok;
        const char* contains;  // in the error, or the written form of what was read
    };
    // Key order is free and unknown keys are dropped, as the written forms show. The array form
    // holds the kind first and then the fields by position. An hour of 24 is read without
    // complaint, so next_run_after has to cope with it.
    const Case cases[] = {
        {R"({"minutes":30,"kind":"every"})", true, R"({"kind":"every","minutes":30})"},
        {R"(  {"kind":"every","minutes":30,"note":"x"} )", true,
         R"({"kind":"every","minutes":30})"},
        {R"(["weekly",1,9,30])", true, R"({"kind":"weekly","weekday":1,"hour":9,"minute":30})"},
        {R"({"kind":"daily","hour":24,"minute":0})", true,
         R"({"kind":"daily","hour":24,"minute":0})"},
        {R"({"kind":"every"})", false, "missing field `minutes`"},
        {R"({"kind":"weekly","hour":9,"minute":0})", false, "missing field `weekday`"},
        {R"({"kind":"hourly","minutes":5})", false, "`every`, `daily`, `weekly`"},
        {R"({"kind":"every","minutes":5} x)", false, "trailing characters"},
        {R"({"kind":"daily","hour":9,"minute":30.0})", false, "invalid type: floating point"},
        {R"({"kind":"daily","hour":-1,"minute":0})", false, "invalid value: integer `-1`"},
        {R"({"kind":"every","kind":"every","minutes":5})", false, "duplicate field `kind`"},
        {R"({"minutes":5})", false, "missing field `kind`"},
        {R"(["daily",9])", false, "Schedule::Daily with 2 elements"},
        {R"(["every",5,6])", false, "invalid length 2"},
        {R"("every")", false, "expected internally tagged enum Schedule"},
        {"not json", false, "expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_schedule(c.text);
        ASSERT_EQ(r.has_value(), c.ok) << (r ? write_schedule(*r) : r.error().text());
        const std::string seen = r ? write_schedule(*r) : r.error().text();
        EXPECT_NE(seen.find(c.contains), std::string::npos) << seen;
    }
}

TEST(ScheduleText, ActionsReadAndWrite) {
    EXPECT_EQ(parse_app_action(R"({"action":"weekly_summary"})").error().text(),
              "missing field `range_days`");
    EXPECT_TRUE(
        std::holds_alternative<DbBackup>(*parse_app_action(R"({"action":"db_backup","extra":1})")));
    const auto gen = parse_app_action(R"({"action":"generate_missing_subtitles","max_items":10})");
    ASSERT_TRUE(gen);
    EXPECT_EQ(std::get<GenerateMissingSubtitles>(*gen).max_items, 10);
    EXPECT_NE(parse_app_action(R"({"action":"nap"})").error().text().find("`review_due_report`"),
              std::string::npos);
    // Exact equality pins the written form: the action key first, no spaces, and a negative
    // range_days carried through unchanged.
    for (const char* text :
         {R"({"action":"review_due_report"})", R"({"action":"weekly_summary","range_days":-7})",
          R"({"action":"db_backup"})",
          R"({"action":"generate_missing_subtitles","max_items":3})"}) {
        EXPECT_EQ(write_app_action(*parse_app_action(text)), text);
    }
}

// Unix seconds of a local wall time in the zone in force.
std::int64_t local(int y, int mon, int d, int h, int mi, int s = 0) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value lets mktime work out whether summer time applies on that date. The zero
    // left by tm{} would claim standard time and put the June times an hour off.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

// On the spring change day 02:30 does not exist, and the expected run is 03:00, the first moment
// after the gap, not 03:30.
TEST(NextRun, DailyAndWeeklyInBerlin) {
    testing::ScopedTz tz("Europe/Berlin");
    const Schedule nine = Daily{9, 0};
    // The next run is strictly later than the given time: asked at 09:00 exactly it is tomorrow,
    // asked one second earlier it is today.
    EXPECT_EQ(next_run_after(nine, local(2025, 6, 10, 9, 0)), local(2025, 6, 11, 9, 0));
    EXPECT_EQ(next_run_after(nine, local(2025, 6, 10, 8, 59, 59)), local(2025, 6, 10, 9, 0));
    // 2025-03-30: 02:00 jumps to 03:00.
    EXPECT_EQ(next_run_after(Daily{2, 30}, local(2025, 3, 30, 0, 0)), 1743296400);  // 03:00 CEST
    // 2025-06-15 is a Sunday: past the time, the next Sunday.
    EXPECT_EQ(next_run_after(Weekly{0, 9, 0}, local(2025, 6, 15, 10, 0)), local(2025, 6, 22, 9, 0));
    EXPECT_EQ(next_run_after(Weekly{1, 9, 0}, local(2025, 6, 15, 10, 0)), local(2025, 6, 16, 9, 0));
    const std::int64_t now = local(2025, 6, 15, 10, 0);
    // Fields out of range do not fail. Weekday 7, hour 24 and minute 60 each give a run one day
    // from now.
    EXPECT_EQ(next_run_after(Weekly{7, 9, 0}, now), now + 86'400);
    EXPECT_EQ(next_run_after(Daily{24, 0}, now), now + 86'400);
    EXPECT_EQ(next_run_after(Daily{9, 60}, now), now + 86'400);
    // Intervals have a floor of five minutes: 1 minute gives 300 seconds, while 30 gives 30 * 60 =
    // 1800.
    EXPECT_EQ(next_run_after(Every{1}, now), now + 300);
    EXPECT_EQ(next_run_after(Every{30}, now), now + 1800);
}

TEST(NextRun, RepeatedHourInNewYorkTakesTheFirst) {
    testing::ScopedTz tz("America/New_York");
    // 2025-11-02: 02:00 EDT goes back to 01:00 EST; the first 01:30 is 05:30 UTC.
    const std::int64_t midnight = 1762056000;  // 2025-11-02 00:00 EDT
    // 01:30 EDT is 5400 seconds after midnight. The following day's 01:30 comes 90000 seconds
    // after that, 25 hours instead of 24, because of the repeated hour.
    EXPECT_EQ(next_run_after(Daily{1, 30}, midnight), 1762061400);
    // Asked between the two 01:30s, the next is tomorrow's.
    EXPECT_EQ(next_run_after(Daily{1, 30}, 1762061400 + 60), 1762151400);
}

TEST(NextRun, LeadBounds) {
    EXPECT_EQ(max_lead_seconds(Every{30}), 1800);
    EXPECT_EQ(max_lead_seconds(Every{1}), 300);
    // A day with a repeated hour lasts 25 hours, so 24 would be too small a bound. The weekly
    // bound of 8 days likewise leaves room above 7 days and an hour.
    EXPECT_EQ(max_lead_seconds(Daily{9, 0}), 25 * 3600);
    EXPECT_EQ(max_lead_seconds(Weekly{1, 9, 0}), 8 * 86'400);
}

}  // namespace
}  // namespace vellumora::jobs
