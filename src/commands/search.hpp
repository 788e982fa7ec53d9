#pragma once
#include "app/command_registry.hpp"

namespace vellumora::commands {

// search_global (the library's search box) and memory_unindexed_videos (synchronous).
void register_search_commands(CommandRegistry& r);

}  // namespace vellumora::commands
