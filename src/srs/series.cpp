/*
 * Turns the day argument into a window length and writes series elements as JSON. Each writer
 * first resets its target to an empty ordered object, so keys come out in the order they are
 * assigned.
 */
#include "srs/series.hpp"

#include <nlohmann/json.hpp>

namespace vellumora::srs {

std::int64_t stats_window_days(const std::optional<std::int64_t>& range_days) {
    if (!range_days) return 30;
    return *range_days < 0 ? 0 : *range_days;
}

void to_json(nlohmann::ordered_json& j, const DayCount& d) {
    j = nlohmann::ordered_json::object();
    j["day"] = d.day;
    j["count"] = d.count;
}

void to_json(nlohmann::ordered_json& j, const DayValue& d) {
    j = nlohmann::ordered_json::object();
    j["day"] = d.day;
    j["value"] = d.value;
}

void to_json(nlohmann::ordered_json& j, const HistogramBin& b) {
    j = nlohmann::ordered_json::object();
    j["x"] = b.x;
    j["count"] = b.count;
}

}  // namespace vellumora::srs
