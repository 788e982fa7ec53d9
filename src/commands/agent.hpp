#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The tool permissions: tool_permissions_list (every tool with a stored level or counts) and
// tool_permissions_set (a tool's standing level, saved at once).
void register_agent_commands(CommandRegistry& r);

}  // namespace vellumora::commands
