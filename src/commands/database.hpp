#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// sqlite_perf_enable, sqlite_diagnostics.
void register_database_commands(CommandRegistry& r);

}  // namespace vellumora::commands
