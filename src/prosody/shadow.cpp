#include "prosody/shadow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumora::prosody {

float duration_match_percent(std::int64_t a, std::int64_t b) {
    if (a < 1) return 0.0f;
    const float diff = static_cast<float>(b > a ? b - a : a - b);
    const float x = std::max(diff / static_cast<float>(a), 0.0f);
    return std::round((1.0f - std::min(1.0f, x)) * 100.0f);
}

std::int64_t seconds_to_ms(double seconds) {
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

PitchComparison compare_shadow(std::span<const float> reference, std::span<const float> take) {
    constexpr std::int64_t kRate = 8000;
    const auto r = media::trim_silence(reference);
    const auto u = media::trim_silence(take);
    const auto ref = reference.subspan(r.start, r.end - r.start);
    const auto user = take.subspan(u.start, u.end - u.start);
    PitchComparison out;
    out.ref_peaks = media::envelope(ref, kOutlineBuckets);
    out.user_peaks = media::envelope(user, kOutlineBuckets);
    out.ref_ms = static_cast<std::int64_t>(ref.size()) * 1000 / kRate;
    out.user_ms = static_cast<std::int64_t>(user.size()) * 1000 / kRate;
    out.timing = duration_match_percent(out.ref_ms, out.user_ms);
    out.reference = media::pitch_contour(ref);
    out.user = media::pitch_contour(user);
    out.similarity = media::pitch_similarity(out.reference, out.user);
    return out;
}

}  // namespace vellumora::prosody
