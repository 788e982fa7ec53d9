#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// plugins_list (at once, on the calling thread); plugins_preview, plugins_install,
// plugins_update and plugins_uninstall (asynchronous).
void register_plugins_commands(CommandRegistry& r);

}  // namespace vellumora::commands
