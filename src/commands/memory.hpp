#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// The memory index and its search and health (memory_*), the weak points (agent_weakpoints_*),
// the mistakes (agent_mistakes_*) and the saved expressions (saved_expression_*); all
// asynchronous.
void register_memory_commands(CommandRegistry& r);

}  // namespace vellumora::commands
