#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// cancel_generation (synchronous).
void register_subtitles_commands(CommandRegistry& r);

}  // namespace vellumora::commands
