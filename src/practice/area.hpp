#pragma once
// The pronunciation practice's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::practice {

// Registers InstantShadowState and PronRecorderState, in this order.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::practice
