#pragma once
// The moving-average type-token ratio: the mean share of distinct tokens over every window of
// 50 consecutive tokens, in one pass with a rolling count. Pure, safe from any thread.

#include <cstddef>
#include <optional>

#include "language_metrics/metrics_tokenize.hpp"

namespace vellumora::language_metrics {

inline constexpr std::size_t kMattrWindow = 50;

// None below 50 tokens; exactly 50 tokens make one window.
[[nodiscard]] std::optional<double> mattr(const TokenIds& tokens);

}  // namespace vellumora::language_metrics
