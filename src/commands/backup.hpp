#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// backup_create and backup_restore (both asynchronous).
void register_backup_commands(CommandRegistry& r);

}  // namespace vellumora::commands
