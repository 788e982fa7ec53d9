#pragma once
// The local comparison of a take with the speaker's audio: the voiced stretch of each, its
// loudness outline in 160 buckets, its length, the match of the lengths, and both pitch contours
// with their likeness. Pure (the callers decode); safe from any thread. Also the measures of a
// reference kept between takes of the same line (ShadowReferences), so a learner's next take is
// compared without decoding and measuring the speaker's audio again.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "prosody/records.hpp"

namespace vellumora::prosody {

inline constexpr std::size_t kOutlineBuckets = 160;

// 0 when a < 1; else round((1 - min(1, |b - a| / a)) * 100) in 32-bit arithmetic.
[[nodiscard]] float duration_match_percent(std::int64_t a_ms, std::int64_t b_ms);

// What the comparison measures of one recording (mono 8 kHz samples): the outline and length of
// its voiced stretch and that stretch's pitch contour.
struct ShadowSide {
    std::vector<float> peaks;
    std::int64_t ms = 0;
    media::PitchContour contour;
};
[[nodiscard]] ShadowSide measure_shadow_side(std::span<const float> samples);

// Both inputs are mono 8 kHz samples.
[[nodiscard]] PitchComparison compare_shadow(std::span<const float> reference,
                                             std::span<const float> take);
// The same with the reference measured before.
[[nodiscard]] PitchComparison compare_shadow(const ShadowSide& reference,
                                             std::span<const float> take);

// Which audio a reference was measured from: the file (by path, size and modification time, so a
// replaced file is measured afresh) and the stretch of it, none for the whole file.
struct ReferenceKey {
    std::string path;
    std::optional<std::pair<std::int64_t, std::int64_t>> span_ms;
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const ReferenceKey&) const = default;
};
// The key of `path` as it is now; none when it cannot be read.
[[nodiscard]] std::optional<ReferenceKey> reference_key(
    const std::filesystem::path& path, std::optional<std::pair<std::int64_t, std::int64_t>> span);

// The measures of the last kShadowReferencesKept references compared, the latest used first.
// A state object of the prosody area; safe from any thread.
inline constexpr std::size_t kShadowReferencesKept = 8;
class ShadowReferences {
  public:
    [[nodiscard]] std::shared_ptr<const ShadowSide> find(const ReferenceKey& key);
    void keep(ReferenceKey key, std::shared_ptr<const ShadowSide> side);

  private:
    std::mutex lock;
    std::list<std::pair<ReferenceKey, std::shared_ptr<const ShadowSide>>> kept;  // newest first
};

// A cue time in seconds as whole milliseconds: truncated toward zero, NaN as 0, saturating.
[[nodiscard]] std::int64_t seconds_to_ms(double seconds);

}  // namespace vellumora::prosody
