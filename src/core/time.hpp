#pragma once
#include <cstdint>

namespace vellumora {

// Milliseconds since 1970 (wall clock): the unit of every stored time stamp.
[[nodiscard]] std::int64_t now_ms();

}  // namespace vellumora
