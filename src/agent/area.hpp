#pragma once
// The agent's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::agent {

// Registers the tool-permission store, loaded from the data folder's "tool_permissions.json",
// and the numbering of the agent's approval and play-at requests.
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::agent
