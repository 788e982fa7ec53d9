#pragma once
// The agent's entry in the areas table (host/areas.cpp).

#include "app/area.hpp"

namespace vellumora::agent {

// Registers the tool-permission store, loaded from the data folder's "tool_permissions.json",
// the numbering of the agent's approval and play-at requests, whether the shell tool's sandbox
// can be made, and the services of its chats (the waiting approvals, the local server check).
[[nodiscard]] Result<void> install(AreaContext& ctx);

}  // namespace vellumora::agent
