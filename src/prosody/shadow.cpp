/*
 * Turns two recordings into the figures a shadowing comparison needs. Both sides go through the
 * same measurement: silence is trimmed first, then outline, length and pitch are taken from the
 * stretch that is left, so pauses around the speech do not count. The reference side can be
 * measured once, kept in ShadowReferences under a key made from the file's present state, and
 * handed to the overload that takes a measured side. That cache is the only shared state and has
 * its own mutex.
 */
#include "prosody/shadow.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumora::prosody {

float duration_match_percent(std::int64_t a, std::int64_t b) {
    // Keeps the division below away from zero; an empty reference scores 0 even against an empty
    // take.
    if (a < 1) return 0.0f;
    // The difference is relative to a, so the order of arguments matters: a = 2000, b = 2500 gives
    // 500/2000 and 75, while the swapped pair gives 80. From b = 4000 on, the cap holds the result
    // at 0.
    const float diff = static_cast<float>(b > a ? b - a : a - b);
    const float x = std::max(diff / static_cast<float>(a), 0.0f);
    return std::round((1.0f - std::min(1.0f, x)) * 100.0f);
}

std::int64_t seconds_to_ms(double seconds) {
    const double ms = seconds * 1000.0;
    if (std::isnan(ms)) return 0;
    // The bound is 2^63, which a double holds exactly, unlike the largest int64. Casting a double
    // outside the range is undefined, so both ends are caught before the cast.
    if (ms >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

ShadowSide measure_shadow_side(std::span<const float> samples) {
    constexpr std::int64_t kRate = 8000;
    const auto r = media::trim_silence(samples);
    const auto voiced = samples.subspan(r.start, r.end - r.start);
    ShadowSide side;
    side.peaks = media::envelope(voiced, kOutlineBuckets);
    // Multiplying before dividing keeps the milliseconds: 12345 samples give 1543.
    side.ms = static_cast<std::int64_t>(voiced.size()) * 1000 / kRate;
    side.contour = media::pitch_contour(voiced);
    return side;
}

PitchComparison compare_shadow(const ShadowSide& reference, std::span<const float> take) {
    ShadowSide user = measure_shadow_side(take);
    PitchComparison out;
    out.ref_peaks = reference.peaks;
    out.user_peaks = std::move(user.peaks);
    out.ref_ms = reference.ms;
    out.user_ms = user.ms;
    out.timing = duration_match_percent(out.ref_ms, out.user_ms);
    out.reference = reference.contour;
    out.user = std::move(user.contour);
    out.similarity = media::pitch_similarity(out.reference, out.user);
    return out;
}

PitchComparison compare_shadow(std::span<const float> reference, std::span<const float> take) {
    return compare_shadow(measure_shadow_side(reference), take);
}

std::optional<ReferenceKey> reference_key(
    const std::filesystem::path& path, std::optional<std::pair<std::int64_t, std::int64_t>> span) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return ReferenceKey{
        path.string(), span, static_cast<std::uintmax_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<const ShadowSide> ShadowReferences::find(const ReferenceKey& key) {
    std::scoped_lock guard(lock);
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->first == key) {
            // splice moves the node without copying it. The returned shared_ptr keeps the measures
            // alive even if the entry is dropped later.
            kept.splice(kept.begin(), kept, it);
            return kept.front().second;
        }
    }
    return nullptr;
}

void ShadowReferences::keep(ReferenceKey key, std::shared_ptr<const ShadowSide> side) {
    std::scoped_lock guard(lock);
    // An equal key goes first, so a key occurs once and the list grows by at most one, which a
    // single pop_back undoes.
    std::erase_if(kept, [&](const auto& e) { return e.first == key; });
    kept.emplace_front(std::move(key), std::move(side));
    if (kept.size() > kShadowReferencesKept) kept.pop_back();
}

}  // namespace vellumora::prosody
