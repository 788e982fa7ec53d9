#pragma once
// The local comparison of a take with the speaker's audio: the voiced stretch of each, its
// loudness outline in 160 buckets, its length, the match of the lengths, and both pitch contours
// with their likeness. Pure (the callers decode); safe from any thread.

#include <cstdint>
#include <span>

#include "prosody/records.hpp"

namespace vellumora::prosody {

inline constexpr std::size_t kOutlineBuckets = 160;

// 0 when a < 1; else round((1 - min(1, |b - a| / a)) * 100) in 32-bit arithmetic.
[[nodiscard]] float duration_match_percent(std::int64_t a_ms, std::int64_t b_ms);

// Both inputs are mono 8 kHz samples.
[[nodiscard]] PitchComparison compare_shadow(std::span<const float> reference,
                                             std::span<const float> take);

// A cue time in seconds as whole milliseconds: truncated toward zero, NaN as 0, saturating.
[[nodiscard]] std::int64_t seconds_to_ms(double seconds);

}  // namespace vellumora::prosody
