/*
 * Turns JSON text into Schedule and AppAction values, writes them back as compact JSON, and works
 * out when a schedule is next due. Parsing is table-driven: read_tagged finds the variant and
 * returns its index with the raw field values, and the two parse functions switch on that index
 * and convert the numbers. Daily and weekly due times go through next_wall_time, which tries
 * calendar days in turn and asks instants_of which real instants carry the wanted local clock
 * reading.
 */
#include "jobs/schedule.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <span>
#include <vector>

#include "core/json.hpp"
#include "core/record_reader.hpp"

namespace vellumora::jobs {
namespace {

struct VariantDef {
    std::string_view tag;
    std::string_view name;  // "Schedule::Every"
    std::span<const std::string_view> fields;
};

// The result of read_tagged: index is a position in the table passed in, and fields holds raw JSON
// values, so their type and range are still for the caller to check.
struct Tagged {
    std::size_t index = 0;
    std::vector<Json> fields;  // in declaration order
};

// The order of names is also the order of values in the array form and in Tagged::fields, which
// the parse functions read by position. Swapping two names in kDailyFields would silently swap
// hour and minute.
constexpr std::string_view kEveryFields[] = {"minutes"};
constexpr std::string_view kDailyFields[] = {"hour", "minute"};
constexpr std::string_view kWeeklyFields[] = {"weekday", "hour", "minute"};
constexpr std::string_view kRangeFields[] = {"range_days"};
constexpr std::string_view kMaxItemsFields[] = {"max_items"};

// parse_schedule switches on positions in this table: 0 is every, 1 is daily and the default
// branch is weekly. A new entry needs its own case there, or it would be read as a Weekly.
constexpr VariantDef kScheduleVariants[] = {
    {"every", "Schedule::Every", kEveryFields},
    {"daily", "Schedule::Daily", kDailyFields},
    {"weekly", "Schedule::Weekly", kWeeklyFields},
};
constexpr VariantDef kActionVariants[] = {
    {"review_due_report", "AppAction::ReviewDueReport", {}},
    {"weekly_summary", "AppAction::WeeklySummary", kRangeFields},
    {"db_backup", "AppAction::DbBackup", {}},
    {"generate_missing_subtitles", "AppAction::GenerateMissingSubtitles", kMaxItemsFields},
};

Result<std::size_t> read_tag(const Json& v, std::span<const VariantDef> defs) {
    if (!v.is_string()) return fail(mismatch_detail(v, "variant identifier"));
    const auto& s = v.get_ref<const std::string&>();
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (defs[i].tag == s) return i;
        names.push_back(defs[i].tag);
    }
    return fail("unknown variant `" + s + "`, expected " + expected_variants(names));
}

std::string elements(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element" : " elements");
}

// An internally tagged value: an object with the tag among its keys, or [tag, field...].
Result<Tagged> read_tagged(const Json& v, std::string_view tag_key, std::string_view enum_name,
                           std::span<const VariantDef> defs) {
    const std::string whole = "internally tagged enum " + std::string(enum_name);
    Tagged out;
    if (v.is_array()) {
        if (v.empty()) return fail("invalid length 0, expected " + whole);
        out.index = TRY(read_tag(v[0], defs));
        const auto& def = defs[out.index];
        const std::size_t given = v.size() - 1;
        // The array form has no keys to match values by, so its length must fit exactly.
        // ["daily",9] gives 1 value where 2 are needed and fails with "invalid length 1, expected
        // struct variant Schedule::Daily with 2 elements".
        if (given != def.fields.size()) {
            const std::string expected = def.fields.empty()
                                             ? "unit variant " + std::string(def.name)
                                             : "struct variant " + std::string(def.name) +
                                                   " with " + elements(def.fields.size());
            return fail("invalid length " + std::to_string(given) + ", expected " + expected);
        }
        for (std::size_t i = 1; i < v.size(); ++i) out.fields.push_back(v[i]);
        return out;
    }
    if (!v.is_object()) return fail(mismatch_detail(v, whole));
    const auto tag = v.find(std::string(tag_key));
    if (tag == v.end()) return fail(missing_field_detail(tag_key));
    out.index = TRY(read_tag(*tag, defs));
    // Walks the variant's own field list, so other keys in the object are ignored and the first
    // missing field in declaration order is the one reported.
    for (const auto key : defs[out.index].fields) {
        const auto it = v.find(std::string(key));
        if (it == v.end()) return fail(missing_field_detail(key));
        out.fields.push_back(*it);
    }
    return out;
}

// A wall time given as the seconds its fields would be in UTC, resolved in the local zone: every
// instant whose local time reads so, earliest first (none in a gap, two in a repeated hour).
std::vector<std::int64_t> instants_of(std::int64_t wall) {
    std::vector<std::int64_t> out;
    // The offsets in force around the wall time; a zone changes its offset at most once in a day.
    for (const std::int64_t probe : {wall - 86'400, wall, wall + 86'400}) {
        std::time_t t = static_cast<std::time_t>(probe);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) continue;
        // A candidate counts only if converting it back gives the same wall time. Take 02:30 on a
        // night when UTC+1 becomes UTC+2 at 01:00 UTC: the candidates 01:30 and 00:30 UTC read as
        // 03:30 and 01:30, so neither is kept. When UTC+2 falls back to UTC+1 at 01:00 UTC, 00:30
        // and 01:30 UTC both read 02:30, and both are kept.
        const std::int64_t candidate = wall - local.tm_gmtoff;
        std::time_t ct = static_cast<std::time_t>(candidate);
        std::tm back{};
        if (localtime_r(&ct, &back) == nullptr) continue;
        if (candidate + back.tm_gmtoff != wall) continue;
        if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(candidate);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<std::int64_t> next_wall_time(std::int64_t now, std::optional<std::uint32_t> weekday,
                                           std::uint32_t hour, std::uint32_t minute) {
    // Caught before the date arithmetic, since timegm would otherwise carry hour 25 over into
    // 01:00 of the next day.
    if (hour >= 24 || minute >= 60) return now + 86'400;
    std::time_t t = static_cast<std::time_t>(now);
    std::tm today{};
    if (localtime_r(&t, &today) == nullptr) return std::nullopt;
    // Day 0 is today, in case the time is still to come. Fifteen days hold each weekday at least
    // twice, so a weekly time already past today is found 7 days on. A weekday above 6 matches no
    // day and ends in the fallback below.
    for (int day = 0; day < 15; ++day) {
        std::tm wall{};
        wall.tm_year = today.tm_year;
        wall.tm_mon = today.tm_mon;
        wall.tm_mday = today.tm_mday + day;
        wall.tm_hour = static_cast<int>(hour);
        wall.tm_min = static_cast<int>(minute);
        const std::int64_t wall_seconds = timegm(&wall);  // normalises the date, sets tm_wday
        if (weekday && static_cast<std::uint32_t>(wall.tm_wday) != *weekday) continue;
        std::optional<std::int64_t> instant;
        auto found = instants_of(wall_seconds);
        if (!found.empty()) {
            instant = found.front();
        } else {
            // The wall time falls in a gap, so step forward a minute at a time until a reading
            // exists. With 02:00 to 03:00 skipped, 02:30 needs 30 steps and gives 03:00.
            for (int later = 1; later <= 180 && !instant; ++later) {
                found = instants_of(wall_seconds + later * 60);
                if (found.size() == 1) instant = found.front();
            }
        }
        // Strictly later, so a call made at the due second does not get that same second back. In
        // a repeated hour the instant is the first of the two, so between them the search moves on
        // to another day.
        if (instant && *instant > now) return instant;
    }
    return now + 86'400;
}

}  // namespace

Result<Schedule> parse_schedule(std::string_view text) {
    const Json v = TRY(parse_strict(text));
    auto tagged = TRY(read_tagged(v, "kind", "Schedule", kScheduleVariants));
    auto u = [&](std::size_t i) { return as_u32(tagged.fields[i]); };
    switch (tagged.index) {
        case 0:
            return Schedule{Every{TRY(u(0))}};
        case 1: {
            const auto hour = TRY(u(0));
            return Schedule{Daily{hour, TRY(u(1))}};
        }
        default: {
            const auto weekday = TRY(u(0));
            const auto hour = TRY(u(1));
            return Schedule{Weekly{weekday, hour, TRY(u(2))}};
        }
    }
}

Result<AppAction> parse_app_action(std::string_view text) {
    const Json v = TRY(parse_strict(text));
    auto tagged = TRY(read_tagged(v, "action", "AppAction", kActionVariants));
    switch (tagged.index) {
        case 0:
            return AppAction{ReviewDueReport{}};
        case 1:
            return AppAction{WeeklySummary{TRY(as_i64(tagged.fields[0]))}};
        case 2:
            return AppAction{DbBackup{}};
        default:
            return AppAction{GenerateMissingSubtitles{TRY(as_i64(tagged.fields[0]))}};
    }
}

std::string write_schedule(const Schedule& schedule) {
    auto n = [](std::uint32_t v) { return std::to_string(v); };
    if (const auto* e = std::get_if<Every>(&schedule))
        return R"({"kind":"every","minutes":)" + n(e->minutes) + "}";
    if (const auto* d = std::get_if<Daily>(&schedule))
        return R"({"kind":"daily","hour":)" + n(d->hour) + R"(,"minute":)" + n(d->minute) + "}";
    const auto& w = std::get<Weekly>(schedule);
    return R"({"kind":"weekly","weekday":)" + n(w.weekday) + R"(,"hour":)" + n(w.hour) +
           R"(,"minute":)" + n(w.minute) + "}";
}

std::string write_app_action(const AppAction& action) {
    if (std::holds_alternative<ReviewDueReport>(action)) return R"({"action":"review_due_report"})";
    if (const auto* s = std::get_if<WeeklySummary>(&action))
        return R"({"action":"weekly_summary","range_days":)" + std::to_string(s->range_days) + "}";
    if (std::holds_alternative<DbBackup>(action)) return R"({"action":"db_backup"})";
    return R"({"action":"generate_missing_subtitles","max_items":)" +
           std::to_string(std::get<GenerateMissingSubtitles>(action).max_items) + "}";
}

std::optional<std::int64_t> next_run_after(const Schedule& schedule, std::int64_t now) {
    if (const auto* e = std::get_if<Every>(&schedule)) {
        std::time_t t = static_cast<std::time_t>(now);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) return std::nullopt;
        // An interval under 5 minutes is raised to 5, so minutes 0 gives now + 300. Widening to 64
        // bits comes before the multiplication, which could overflow 32 bits for a large count.
        return now + static_cast<std::int64_t>(std::max<std::uint32_t>(e->minutes, 5)) * 60;
    }
    if (const auto* d = std::get_if<Daily>(&schedule))
        return next_wall_time(now, std::nullopt, d->hour, d->minute);
    const auto& w = std::get<Weekly>(schedule);
    return next_wall_time(now, w.weekday, w.hour, w.minute);
}

std::int64_t max_lead_seconds(const Schedule& schedule) {
    // Needs the same floor of 5 minutes as next_run_after: without it, a run stored 300 seconds
    // ahead for minutes 1 would exceed a lead of 60.
    if (const auto* e = std::get_if<Every>(&schedule))
        return static_cast<std::int64_t>(std::max<std::uint32_t>(e->minutes, 5)) * 60;
    if (std::holds_alternative<Daily>(schedule)) return 25 * 3600;
    return 8 * 86'400;
}

}  // namespace vellumora::jobs
