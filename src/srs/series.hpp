#pragma once
// The elements of every statistics series and histogram the progress pages show.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vellumora::srs {

// The range in days of a statistics page from its argument: absent gives 30 days; a negative
// one, like 0, the whole history.
[[nodiscard]] std::int64_t stats_window_days(const std::optional<std::int64_t>& range_days);

// One local day of a count series.
struct DayCount {
    std::string day;
    std::int64_t count = 0;
};
void to_json(nlohmann::ordered_json& j, const DayCount& d);  // {"day","count"}

// One local day of an average series.
struct DayValue {
    std::string day;
    double value = 0;
};
void to_json(nlohmann::ordered_json& j, const DayValue& d);  // {"day","value"}, null if not finite

// One bin of a histogram: its label and the cards in it.
struct HistogramBin {
    double x = 0;
    std::int64_t count = 0;
};
void to_json(nlohmann::ordered_json& j, const HistogramBin& b);  // {"x","count"}

}  // namespace vellumora::srs
