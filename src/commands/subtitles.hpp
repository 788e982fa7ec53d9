#pragma once
// The commands of one item's text: its cues (editing, splitting, merging, notes, markers,
// highlights, second-language lines), its word timings, the import of parsed subtitle files and
// the cancel of subtitle generation; and, from their own files, its alternate tracks
// (tracks.hpp), sections, appearance and media information (sections.hpp), and the speaker
// library with the per-item entities (speakers.hpp).

#include "app/command_registry.hpp"

namespace vellumora::commands {

// Registers every command of the subtitles area, those of the three files above included.
void register_subtitles_commands(CommandRegistry& r);

}  // namespace vellumora::commands
