#pragma once
// 32-bit reals are written in their shortest round-trip form: 0.1f becomes 0.1, not
// 0.10000000149011612. Converting a float to JSON stores the double whose shortest decimal text
// is the float's shortest text, so every writer prints it that way. Include this header (the
// JSON headers of the project do) wherever floats are converted to JSON.

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vellumora {

// The double nearest to the float's shortest decimal form.
inline double f32_as_shortest_f64(float f) {
    if (!std::isfinite(f)) return static_cast<double>(f);
    char buf[32];
    // The scientific form: the plain one spells out every digit of a large whole-number float
    // (33561968 rather than the shortest 3.356197e7).
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    if (ec != std::errc()) return static_cast<double>(f);
    double d = 0;
    std::from_chars(buf, end, d);
    return d;
}

}  // namespace vellumora

namespace nlohmann {
template <>
struct adl_serializer<float> {
    template <class BasicJson>
    static void to_json(BasicJson& j, float f) {
        j = vellumora::f32_as_shortest_f64(f);
    }
    template <class BasicJson>
    static void from_json(const BasicJson& j, float& f) {
        double d = j.template get<double>();
        // Narrowing a double outside the float range is undefined; saturate to infinity.
        if (d > std::numeric_limits<float>::max()) {
            f = std::numeric_limits<float>::infinity();
        } else if (d < -std::numeric_limits<float>::max()) {
            f = -std::numeric_limits<float>::infinity();
        } else {
            f = static_cast<float>(d);
        }
    }
};
}  // namespace nlohmann
