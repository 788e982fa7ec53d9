/*
 * Writes day counts, day values and histogram bins as small JSON objects; ordered_json keeps the
 * keys in the order they are assigned, so reordering the assignments changes the output.
 */
#include "study/series.hpp"

#include <nlohmann/json.hpp>

namespace vellumora::study {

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

}  // namespace vellumora::study
