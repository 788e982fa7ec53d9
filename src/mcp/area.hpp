#pragma once
// The connectors' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::mcp {

// Registers McpState, loaded from the data folder's "connectors" folder (which it does not
// create).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::mcp
