#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// log_frontend_error, reveal_logs_dir.
void register_log_commands(CommandRegistry& r);

}  // namespace vellumora::commands
