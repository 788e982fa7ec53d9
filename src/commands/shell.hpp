#pragma once
#include "main/command_registry.hpp"

namespace vellumora::commands {

// take_opened_files (synchronous).
void register_shell_commands(CommandRegistry& r);

}  // namespace vellumora::commands
