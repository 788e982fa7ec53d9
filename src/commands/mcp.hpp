#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// connectors_list, connectors_set_enabled and connectors_set_tool_enabled (at once, on the
// calling thread); connectors_save, connectors_delete and connectors_refresh (asynchronous).
void register_mcp_commands(CommandRegistry& r);

}  // namespace vellumora::commands
