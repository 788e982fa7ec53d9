#pragma once
// The prosody practice's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::prosody {

// Registers ShadowReferences.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::prosody
