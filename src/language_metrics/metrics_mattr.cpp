#include "language_metrics/metrics_mattr.hpp"

#include <cstdint>
#include <vector>

namespace vellumora::language_metrics {

std::optional<double> mattr(const TokenIds& tokens) {
    const auto& ids = tokens.ids;
    const std::size_t n = ids.size();
    if (n < kMattrWindow) return std::nullopt;
    // Occurrences of each type inside the window; `distinct` counts the types present.
    std::vector<std::uint32_t> in_window(tokens.types, 0);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < kMattrWindow; ++i) {
        if (in_window[ids[i]]++ == 0) ++distinct;
    }
    // The distinct counts are summed exactly and divided once.
    std::uint64_t sum = distinct;
    for (std::size_t i = kMattrWindow; i < n; ++i) {
        if (--in_window[ids[i - kMattrWindow]] == 0) --distinct;
        if (in_window[ids[i]]++ == 0) ++distinct;
        sum += distinct;
    }
    const double windows = static_cast<double>(n - kMattrWindow + 1);
    return static_cast<double>(sum) / static_cast<double>(kMattrWindow) / windows;
}

}  // namespace vellumora::language_metrics
