#pragma once
// The commands of an item's alternate subtitle tracks: listing, adding, editing, renaming,
// reordering and deleting them, the second line, promotion to the main subtitles, the main
// track's name, and the copy of a failed translation kept on disk.

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

// Called by register_subtitles_commands.
void register_track_commands(CommandRegistry& r);

}  // namespace vellumora::commands
