#pragma once
// The connectors' entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::mcp {

// Registers McpState, loaded from the data folder's "connectors" folder (a McpState registered
// before stays), and the upkeep of its connections.
[[nodiscard]] Result<void> install(AreaContext& ctx);
// Starts the upkeep: idle connections are evicted every 60 seconds.
[[nodiscard]] Result<void> start(AreaContext& ctx);
// Stops the upkeep and ends every connection, with the children that are still ours.
void stop(App& app);

}  // namespace vellumora::mcp
