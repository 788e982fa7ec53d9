#pragma once
// The commands of the speaker library (listing, creating, editing, pinning, deleting, pictures,
// a speaker's items, merging) and of the per-item entities (the cast of an item, attaching,
// editing, detaching, merging, moving cues, the speaker of one cue).

namespace vellumora {
class CommandRegistry;
}

namespace vellumora::commands {

// Called by register_subtitles_commands.
void register_speaker_commands(CommandRegistry& r);

}  // namespace vellumora::commands
