#pragma once
// The commands of an item's sections, its subtitle appearance and its media information.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

// Called by register_subtitles_commands.
void register_section_commands(CommandRegistry& r);

}  // namespace vellumora::commands
